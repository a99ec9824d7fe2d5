// Look files and kernels built from their values: reading a look with many
// unknown names, and building a kernel for sigmas up to infinity.
#include <benchmark/benchmark.h>

#include <limits>
#include <string>

#include "kernels/gaussian/Filter1D.h"
#include "parameters/Parameter.h"
#include "parameters/ParameterFile.h"
#include "platform/Diagnostics.h"

namespace {

void Silence()
{
    Quorvant::SetDiagnosticSink([](const char*, std::size_t, void*) {}, nullptr);
}
void Unsilence() { Quorvant::SetDiagnosticSink(nullptr, nullptr); }

// Argument: index into the sigmas below. The label gives the kept taps; the
// time and the memory stay bounded however large sigma is.
void BM_SetSigma(benchmark::State& state)
{
    const float sigmas[] = {2.0f, 16.0f, 1e5f, 3e8f, std::numeric_limits<float>::infinity()};
    const float sigma = sigmas[state.range(0)];
    Quorvant::Filter1D f;
    Silence();
    for (auto _ : state) {
        f.SetSigma(sigma);
        benchmark::DoNotOptimize(f.weights);
    }
    Unsilence();
    state.SetLabel("sigma " + std::to_string(sigma) + ", " + std::to_string(f.width) + " taps kept");
}
BENCHMARK(BM_SetSigma)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// Argument: unknown names in the look. One file creates at most 4096
// parameters; the rest are only counted.
void BM_ReadLookWithUnknownNames(benchmark::State& state)
{
    const auto names = static_cast<unsigned>(state.range(0));
    std::string text;
    for (unsigned i = 0; i < names; ++i)
        text += "<Parameter n=\"U" + std::to_string(1000000 + i) + "\" t=\"uint\" v=\"1\" />\n";
    Silence();
    for (auto _ : state) {
        Quorvant::ApplyParameterText(text, "bench.xml");
        state.PauseTiming();
        while (Quorvant::ParameterCount() > 0)
            Quorvant::RemoveParameter(Quorvant::ParameterAt(0)->name.c_str());
        state.ResumeTiming();
    }
    Unsilence();
}
BENCHMARK(BM_ReadLookWithUnknownNames)->Arg(1000)->Arg(10000)->Arg(90000)->Unit(benchmark::kMillisecond);

} // namespace
