#pragma once
// The studio's engines: one for each open page and one for full-size
// pictures, made with the library's engine handles. Each is reached through
// one EngineApi whose functions act on the engine current on the calling
// thread (EngineScope), so that the command's helpers written for the flat
// functions (value checks, look scaling, the encoders) serve every engine.
#include <mutex>
#include <string>

#include "EngineApi.h"

namespace quorvant {

class StudioEngines {
public:
    // Binds the engine-taking functions of the library base has loaded;
    // false with a reason when it lacks them.
    bool Bind(const EngineApi& base, std::string& why);

    // The functions, on the engine current on the calling thread (none: each
    // call fails, with a line from the library).
    const EngineApi& Api() const { return routed_; }

    // A new engine, as loading the library builds the default one; null with
    // a reason.
    qvtEngine* Create(std::string& why) const;
    void Destroy(qvtEngine* engine) const;

private:
    EngineApi routed_;
    decltype(&::qvtCreateEngine) create_ = nullptr;
    decltype(&::qvtDestroyEngine) destroy_ = nullptr;
};

// Makes an engine current on this thread for the scope's life.
class EngineScope {
public:
    explicit EngineScope(qvtEngine* engine);
    ~EngineScope();
    EngineScope(const EngineScope&) = delete;
    EngineScope& operator=(const EngineScope&) = delete;

private:
    qvtEngine* previous_;
};

} // namespace quorvant
