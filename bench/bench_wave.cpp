// Validation waves through the four abstraction stages on the 1920 x 1080
// benchmark picture, linked as the engine links them.
#include <benchmark/benchmark.h>

#include <memory>

#include "BenchImages.h"
#include "framework/Process.h"
#include "framework/StageGraph.h"
#include "parameters/Parameter.h"
#include "platform/Diagnostics.h"
#include "stages/BilateralProcess.h"
#include "stages/ColorQuantizationProcesses.h"
#include "stages/DoGProcesses.h"
#include "stages/WarpSharpProcesses.h"

using Quorvant::Image;
using namespace QuorvantBench;

namespace {

// Holds the benchmark picture as its first image.
class PictureSource : public Quorvant::Process {
public:
    PictureSource() : Process("BenchSource") { images.push_back(new Image("Lab", Quorvant::ct_lab)); }
    bool Execute() override { return true; }
};

class Sink : public Quorvant::Process {
public:
    Sink() : Process("BenchSink") {}
    bool Execute() override { return true; }
};

// The stage graph of the engine, built quietly and run once so that every
// stage holds its buffers; destroyed (and its ownerless parameters removed)
// at the end of the case.
struct Graph {
    std::unique_ptr<PictureSource> source = std::make_unique<PictureSource>();
    std::unique_ptr<Quorvant::BilateralProcess> bilat = std::make_unique<Quorvant::BilateralProcess>();
    std::unique_ptr<Quorvant::DoGProcess> dog = std::make_unique<Quorvant::DoGProcess>();
    std::unique_ptr<Quorvant::DoGCSProcess> cs = std::make_unique<Quorvant::DoGCSProcess>();
    std::unique_ptr<Quorvant::SoftColorQuantizationProcess> quant =
        std::make_unique<Quorvant::SoftColorQuantizationProcess>();
    std::unique_ptr<Quorvant::WarpSharpProcess> warp = std::make_unique<Quorvant::WarpSharpProcess>();
    std::unique_ptr<Sink> sink = std::make_unique<Sink>();

    Graph()
    {
        Quorvant::LinkStageGraph({source.get(), bilat.get(), cs.get(), dog.get(), quant.get(), warp.get(), sink.get()});
        source->images[0]->CopyFrom(*BenchLab());
        source->Validate();
    }
    ~Graph()
    {
        source.reset();
        bilat.reset();
        dog.reset();
        cs.reset();
        quant.reset();
        warp.reset();
        sink.reset();
        Quorvant::RemoveParameter("BilatIterations");
        Quorvant::RemoveParameter("DoGFixAt");
    }
};

void Silence()
{
    Quorvant::SetDiagnosticSink([](const char*, std::size_t, void*) {}, nullptr);
}
void Unsilence() { Quorvant::SetDiagnosticSink(nullptr, nullptr); }

// A change upstream of the bilateral stage: it restarts from the input image
// and every stage below it executes once.
void BM_WaveFromBilateral(benchmark::State& state)
{
    if (!RequirePicture(state))
        return;
    Silence();
    {
        Graph graph;
        for (auto _ : state) {
            graph.bilat->Invalidate(nullptr);
            graph.bilat->Validate();
            benchmark::DoNotOptimize(graph.warp->images[0]->data);
        }
        if (!graph.sink->valid)
            state.SkipWithError("the wave did not reach the sink");
    }
    Unsilence();
    ReportMegapixels(state);
}
BENCHMARK(BM_WaveFromBilateral)->Unit(benchmark::kMillisecond)->UseRealTime();

// A change of WarpSharpStrength: only the resampling runs, on the kept warp map.
void BM_WaveFromWarpStrength(benchmark::State& state)
{
    if (!RequirePicture(state))
        return;
    Silence();
    {
        Graph graph;
        Quorvant::Parameter* strength = Quorvant::FindParameter("WarpSharpStrength");
        bool flip = false;
        for (auto _ : state) {
            flip = !flip;
            strength->SetFloat(flip ? 0.002f : 0.001f, true);
            benchmark::DoNotOptimize(graph.warp->images[0]->data);
        }
        if (!graph.sink->valid)
            state.SkipWithError("the wave did not reach the sink");
    }
    Unsilence();
    ReportMegapixels(state);
}
BENCHMARK(BM_WaveFromWarpStrength)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
