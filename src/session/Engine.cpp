#include "session/Engine.h"

#include <iterator>
#include <string_view>

#include "framework/Process.h"
#include "framework/StageGraph.h"
#include "framework/StageTable.h"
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

// How the engine makes each stage of the table; each also takes its typed
// place among the stages the exports reach.
struct StageMaker {
    const char* name;
    Process* (*make)(EngineStages& stages);
};

constexpr StageMaker kStageMakers[] = {
    {"LoadProcess", [](EngineStages& s) -> Process* { return s.load = new LoadProcess(); }},
    {"BilateralProcess", [](EngineStages& s) -> Process* { return s.bilateral = new BilateralProcess(); }},
    {"DoGCSProcess", [](EngineStages& s) -> Process* { return s.dogCenterSurround = new DoGCSProcess(); }},
    {"DoGProcess", [](EngineStages& s) -> Process* { return s.dog = new DoGProcess(); }},
    {"SoftColorQuantizationProcess",
     [](EngineStages& s) -> Process* { return s.quantization = new SoftColorQuantizationProcess(); }},
    {"WarpSharpProcess", [](EngineStages& s) -> Process* { return s.warpSharp = new WarpSharpProcess(); }},
    {"CopyOutProcess", [](EngineStages& s) -> Process* { return s.copyOut = new CopyOutProcess(); }},
};

constexpr bool EveryStageHasAMaker()
{
    for (const StageDeclaration& stage : kStageTable) {
        bool found = false;
        for (const StageMaker& maker : kStageMakers)
            found = found || std::string_view(maker.name) == stage.name;
        if (!found)
            return false;
    }
    return std::size(kStageMakers) == kStageCount;
}
static_assert(EveryStageHasAMaker(), "every stage of the table needs a maker here, and only those");

Process* MakeStage(const char* name, EngineStages& stages)
{
    for (const StageMaker& maker : kStageMakers)
        if (std::string_view(maker.name) == name)
            return maker.make(stages);
    return nullptr;
}
} // namespace

namespace {
DiagnosticChannel CurrentChannel()
{
    DiagnosticChannel channel;
    GetDiagnosticSink(&channel.sink, &channel.user);
    return channel;
}
} // namespace

Engine::Engine() : Engine(CurrentChannel()) {}

Engine::Engine(const DiagnosticChannel& channel) : diagnostics_(channel)
{
    MakeCurrent();

    // The reason numbers are those of a library load; hosts read these lines.
    Print("DllMain called with reason: %u (DLL_PROCESS_ATTACH)\n", 1u);
    const bool sse2 = ProcessorHasSse2();
    StartImageLibrary();
    Print(sse2 ? "SSE2 enabled for certain math functions.\n" : "SSE2 not enabled; processor does not support SSE2.\n");

    // The stages of the table, in their creation order.
    StageGraph graph;
    for (std::size_t place = 0; place < kStageCount; ++place)
        for (std::size_t i = 0; i < kStageCount; ++i)
            if (kStageTable[i].creation == place)
                graph.stages[i] = MakeStage(kStageTable[i].name, stages_);
    EngineStages& s = stages_;

    ListParameters("  ");
    StoreDefaults();
    LinkStageGraph(graph);
    // Hosts reach stage images only through the exports, which complete them,
    // so the copy-out may take its picture straight from the resampling.
    s.warpSharp->SetSharpenedOnRequest(true);
}

Engine::~Engine()
{
    MakeCurrent();
    Print("DllMain called with reason: %u (DLL_PROCESS_DETACH)\n", 0u);
    // Creation order.
    for (std::size_t place = 0; place < kStageCount; ++place)
        for (std::size_t i = 0; i < kStageCount; ++i)
            if (kStageTable[i].creation == place)
                delete FindProcess(kStageTable[i].name);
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
