#pragma once
// One engine: its parameter registry and defaults, its stage registry, its
// diagnostics channel, its picture-file state (pixel limit, last error) and
// its seven stages, built and linked on construction and torn down on
// destruction with the same lines a library load and unload print.
//
// An engine is used by making it current on a thread: the registries, the
// channel and the file state it owns are then the ones that thread's code
// reaches. Engines current on different threads run at the same time; one
// engine must be current on one thread at a time. What all engines share is
// the thread pool, the kernel table and DevIL (behind its lock).
#include "framework/ProcessRegistry.h"
#include "io/FileState.h"
#include "parameters/ParameterContext.h"
#include "platform/Diagnostics.h"

namespace Quorvant {

class LoadProcess;
class DoGProcess;
class DoGCSProcess;
class BilateralProcess;
class SoftColorQuantizationProcess;
class WarpSharpProcess;
class CopyOutProcess;

struct EngineStages {
    LoadProcess* load = nullptr;
    DoGProcess* dog = nullptr;
    DoGCSProcess* dogCenterSurround = nullptr;
    BilateralProcess* bilateral = nullptr;
    SoftColorQuantizationProcess* quantization = nullptr;
    WarpSharpProcess* warpSharp = nullptr;
    CopyOutProcess* copyOut = nullptr;
};

class Engine {
public:
    // The diagnostics go where the calling thread's channel sends them at
    // construction. The new engine is left current on the calling thread.
    Engine();
    // The same with its diagnostics going to channel from the first line.
    explicit Engine(const DiagnosticChannel& channel);
    // Destroys the stages with this engine current; the calling thread is
    // then left on the process-wide registries, channel and file state.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Makes this engine's registries, diagnostics and file state the ones in
    // use on the calling thread.
    void MakeCurrent();
    EngineStages& Stages() { return stages_; }
    // Where this engine's lines go.
    const DiagnosticChannel& Diagnostics() const { return diagnostics_; }

private:
    friend class EngineScope;

    DiagnosticChannel diagnostics_;
    ParameterContext parameters_;
    ProcessMap processes_;
    PictureFileState files_;
    EngineStages stages_;
};

// Makes an engine current on the calling thread for its lifetime (null: none,
// the thread's current state stays) and then restores what was current before.
// An engine destroyed inside a scope (a restart) is taken out of what the
// scopes of its thread restore, so none of them brings it back.
class EngineScope {
public:
    explicit EngineScope(Engine* engine);
    ~EngineScope();
    EngineScope(const EngineScope&) = delete;
    EngineScope& operator=(const EngineScope&) = delete;

private:
    friend class Engine;
    void Restore();
    // Replaces what this scope and the scopes around it restore of engine
    // with the process-wide state.
    void Forget(const Engine& engine);

    EngineScope* outer_;

    DiagnosticChannel* diagnostics_;
    ParameterContext* parameters_;
    ProcessMap* processes_;
    PictureFileState* files_;
};

} // namespace Quorvant
