#pragma once
// One engine owned by one plug-in instance: the part of the engine's C
// interface the plug-ins use, in one place, so that how an engine is made
// and reached is decided here alone.
#include <cstdint>
#include <string>

#include "QuorvantEngine.h"

namespace Quorvant::Plugins {

class PluginEngine {
public:
    PluginEngine();
    ~PluginEngine();
    PluginEngine(const PluginEngine&) = delete;
    PluginEngine& operator=(const PluginEngine&) = delete;

    // True when the engine exists (making one can fail).
    bool Ready() const;
    // Replaces the engine by a fresh one: no picture, every parameter at its
    // default, no history, no callback. False with a reason.
    bool Fresh(std::string& why);

    bool Load8(const unsigned char* pixels, int width, int height, int stride, int layout);
    bool Load16(const uint16_t* pixels, int width, int height, int stride, int layout);
    bool LoadLook(const std::string& path);
    bool SaveLook(const std::string& path);
    bool Set(const std::string& name, const std::string& text);
    bool SetBool(const std::string& name, bool value);
    bool GetInt(const std::string& name, int32_t& value);
    bool GetFloat(const std::string& name, float& value);
    bool GetBool(const std::string& name, bool& value);
    bool RangeFloat(const std::string& name, float& min, float& max);
    bool RangeInt(const std::string& name, int32_t& min, int32_t& max);
    // Sets (or with null removes) the callback that receives every final picture.
    bool SetCopyOut(qvtCopyOutCallback fn, uintptr_t user);
    // Calls fn once with the final picture in 16-bit samples.
    bool Fetch16(qvtCopyOut16Callback fn, uintptr_t user);
    // Why the last picture load failed, empty when the engine gave no reason.
    std::string LastError();

private:
    qvtEngine* engine_ = nullptr;
};

} // namespace Quorvant::Plugins
