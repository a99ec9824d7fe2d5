#pragma once
// A look applied to pictures as the quorvant command applies it to a still,
// in one engine of the plug-in instance's own. The look is set up on the
// first picture after a change (the look file, the controls, the further
// iterations, saved as one look); then a look without smoothing history
// stays set and a picture costs one load, while a look with it (iterations,
// or edges frozen at one) is replayed in a fresh engine on every picture, as
// `quorvant video` does with frames: every frame gets what its still gets.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Controls.h"
#include "PluginEngine.h"

namespace Quorvant::Plugins {

struct LookSettings {
    std::string look;                                      // resolved look file; empty: the default look
    std::vector<std::pair<const Control*, double>> values; // controls away from their defaults, in order
    bool operator==(const LookSettings&) const = default;
};

// Pixels handed to or taken from the engine: four samples a pixel (red,
// green, blue, alpha) of 8 or 16 bits; stride in bytes.
struct Rgba {
    void* pixels = nullptr;
    int width = 0, height = 0, stride = 0;
    bool wide = false; // 16-bit samples
};

class LookRunner {
public:
    LookRunner();
    ~LookRunner();
    LookRunner(const LookRunner&) = delete;
    LookRunner& operator=(const LookRunner&) = delete;

    // Takes new settings; the next picture sets the look up again if they differ.
    void Configure(const LookSettings& settings);
    // Abstracts in into out (same size and depth; out may be in): colours
    // from the engine, alpha copied from in. False with a one-line reason.
    bool Process(const Rgba& in, const Rgba& out, std::string& why);

private:
    static void Receive8(int width, int height, unsigned char* pixels, int stride, int channels, uintptr_t user);
    static void Receive16(int width, int height, const uint16_t* pixels, int stride, int channels, uintptr_t user);
    bool Fresh(std::string& why);
    bool Load(const Rgba& in, std::string& why);
    bool SetUp(const Rgba& in, std::string& why);
    bool Deliver(bool ran, const Rgba& in, const Rgba& out, std::string& why);
    void RemoveLookFile();

    PluginEngine engine_;
    LookSettings settings_;
    bool ready_ = false; // the look is set up for pictures of this size and depth
    int width_ = 0, height_ = 0;
    bool wide_ = false;
    bool replay_ = false;
    bool plain_ = false;   // the default look: nothing to apply
    std::string lookFile_; // the whole look, in a temporary file
    // Where the final 8-bit picture goes during a run (null: not wanted).
    const Rgba* target_ = nullptr;
    const Rgba* source_ = nullptr;
    bool received_ = false;
    bool wrongPicture_ = false;
};

} // namespace Quorvant::Plugins
