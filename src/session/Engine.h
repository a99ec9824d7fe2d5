#pragma once
// One engine: its parameter registry and defaults, its stage registry, its
// diagnostics channel and its seven stages, built and linked on construction
// and torn down on destruction with the same lines a library load and unload
// print. Only one engine is in use at a time: the one made current last (a new
// engine makes itself current).
#include "framework/ProcessRegistry.h"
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
    // The diagnostics go where the current channel sends them at construction.
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Makes this engine's registries and diagnostics the ones in use.
    void MakeCurrent();
    EngineStages& Stages() { return stages_; }

private:
    DiagnosticChannel diagnostics_;
    ParameterContext parameters_;
    ProcessMap processes_;
    EngineStages stages_;
};

} // namespace Quorvant
