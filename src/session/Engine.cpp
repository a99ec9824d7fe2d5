#include "session/Engine.h"

#include "framework/Process.h"
#include "framework/StageGraph.h"
#include "io/IOProcesses.h"
#include "io/ImageLibrary.h"
#include "parameters/Parameter.h"
#include "parameters/ParameterDefaults.h"
#include "platform/Cpu.h"
#include "stages/BilateralProcess.h"
#include "stages/ColorQuantizationProcesses.h"
#include "stages/DoGProcesses.h"
#include "stages/WarpSharpProcesses.h"

namespace Quorvant {

namespace {
thread_local EngineScope* t_innermost = nullptr; // the calling thread's innermost scope
} // namespace

Engine::Engine()
{
    DiagnosticSink sink = nullptr;
    void* user = nullptr;
    GetDiagnosticSink(&sink, &user);
    diagnostics_.sink = sink;
    diagnostics_.user = user;
    MakeCurrent();

    // The reason numbers are those of a library load; hosts read these lines.
    Print("DllMain called with reason: %u (DLL_PROCESS_ATTACH)\n", 1u);
    const bool sse2 = ProcessorHasSse2();
    StartImageLibrary();
    Print(sse2 ? "SSE2 enabled for certain math functions.\n"
               : "SSE2 not enabled; processor does not support SSE2.\n");

    // Creation order matters where stages share a parameter: the first stage to
    // ask for DoGShow gives it its description.
    EngineStages& s = stages_;
    s.load = new LoadProcess();
    s.dog = new DoGProcess();
    s.dogCenterSurround = new DoGCSProcess();
    s.bilateral = new BilateralProcess();
    s.quantization = new SoftColorQuantizationProcess();
    s.warpSharp = new WarpSharpProcess();
    s.copyOut = new CopyOutProcess();

    ListParameters("  ");
    StoreDefaults();
    LinkStageGraph({s.load, s.bilateral, s.dogCenterSurround, s.dog, s.quantization, s.warpSharp, s.copyOut});
    // Hosts reach stage images only through the exports, which complete them,
    // so the copy-out may take its picture straight from the resampling.
    s.warpSharp->SetSharpenedOnRequest(true);
}

Engine::~Engine()
{
    MakeCurrent();
    Print("DllMain called with reason: %u (DLL_PROCESS_DETACH)\n", 0u);
    EngineStages& s = stages_;
    // Creation order.
    Process* const stages[] = {s.load, s.dog, s.dogCenterSurround, s.bilateral, s.quantization, s.warpSharp,
                               s.copyOut};
    for (Process* stage : stages)
        delete stage;
    stages_ = EngineStages{};
    FreeDefaults();
    // Ownerless parameters go quietly with the parameter context; after this
    // the process-wide registries and channel are in use again.
    UseProcessRegistry(nullptr);
    UseDiagnosticChannel(nullptr);
    UsePictureFileState(nullptr);
    if (t_innermost)
        t_innermost->Forget(*this);
}

void Engine::MakeCurrent()
{
    UseDiagnosticChannel(&diagnostics_);
    UseParameterContext(&parameters_);
    UseProcessRegistry(&processes_);
    UsePictureFileState(&files_);
}

EngineScope::EngineScope(Engine* engine)
    : outer_(t_innermost), diagnostics_(UseDiagnosticChannel(nullptr)), parameters_(UseParameterContext(nullptr)),
      processes_(UseProcessRegistry(nullptr)), files_(UsePictureFileState(nullptr))
{
    t_innermost = this;
    if (engine)
        engine->MakeCurrent();
    else
        Restore();
}

EngineScope::~EngineScope()
{
    Restore();
    t_innermost = outer_;
}

void EngineScope::Forget(const Engine& engine)
{
    for (EngineScope* scope = this; scope; scope = scope->outer_) {
        if (scope->diagnostics_ == &engine.diagnostics_)
            scope->diagnostics_ = nullptr;
        if (scope->parameters_ == &engine.parameters_)
            scope->parameters_ = nullptr;
        if (scope->processes_ == &engine.processes_)
            scope->processes_ = nullptr;
        if (scope->files_ == &engine.files_)
            scope->files_ = nullptr;
    }
}

void EngineScope::Restore()
{
    UseDiagnosticChannel(diagnostics_);
    UseParameterContext(parameters_);
    UseProcessRegistry(processes_);
    UsePictureFileState(files_);
}

} // namespace Quorvant
