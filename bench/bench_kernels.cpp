// The pixel kernels on the 1920 x 1080 benchmark picture.
#include <benchmark/benchmark.h>

#include "BenchImages.h"
#include "kernels/bilateral/BilateralPass.h"
#include "kernels/gaussian/Filter1D.h"
#include "kernels/color/PixelOps.h"
#include "platform/Diagnostics.h"

using Quorvant::Image;
using namespace QuorvantBench;

namespace {

// SetSigma prints its filter line; keep it out of the benchmark report.
void BuildQuietly(Quorvant::Filter1D& f, float sigma)
{
    Quorvant::SetDiagnosticSink([](const char*, std::size_t, void*) {}, nullptr);
    f.SetSigma(sigma);
    Quorvant::SetDiagnosticSink(nullptr, nullptr);
}

void BM_ConvertBgrToLab(benchmark::State& state)
{
    if (!RequirePicture(state))
        return;
    Image lab("Lab", Quorvant::ct_lab);
    for (auto _ : state) {
        Quorvant::ConvertBgrToLab(*BenchBgr(), lab);
        benchmark::DoNotOptimize(lab.data);
    }
    ReportMegapixels(state);
}
BENCHMARK(BM_ConvertBgrToLab)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConvertLabToBgr(benchmark::State& state)
{
    if (!RequirePicture(state))
        return;
    Image bgr("display", Quorvant::ct_rgb);
    for (auto _ : state) {
        Quorvant::ConvertLabToBgr(*BenchLab(), bgr);
        benchmark::DoNotOptimize(bgr.data);
    }
    ReportMegapixels(state);
}
BENCHMARK(BM_ConvertLabToBgr)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arguments: direction (0 along the rows, 1 along the columns), sigma.
void BM_Convolve(benchmark::State& state)
{
    if (!RequirePicture(state))
        return;
    Quorvant::Filter1D f;
    BuildQuietly(f, static_cast<float>(state.range(1)));
    Image dst("unspecified", Quorvant::ct_rgb);
    dst.Allocate(Image::t_float, 1, kWidth, kHeight, nullptr);
    const Quorvant::Axis direction = state.range(0) == 0 ? Quorvant::Axis::Horizontal : Quorvant::Axis::Vertical;
    for (auto _ : state) {
        f.Convolve(*BenchLab(), dst, direction);
        benchmark::DoNotOptimize(dst.data);
    }
    state.SetLabel(std::to_string(f.width) + " taps");
    ReportMegapixels(state);
}
BENCHMARK(BM_Convolve)
    ->ArgNames({"direction", "sigma"})
    ->Args({0, 2})
    ->Args({1, 2})
    ->Args({0, 16})
    ->Args({1, 16})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Arguments: direction, spatial sigma; range sigma 4.
void BM_BilateralPass(benchmark::State& state)
{
    if (!RequirePicture(state))
        return;
    Quorvant::Filter1D f;
    BuildQuietly(f, static_cast<float>(state.range(1)));
    Image dst("out", Quorvant::ct_lab);
    dst.ReshapeLike(*BenchLab());
    const Quorvant::Axis direction = state.range(0) == 0 ? Quorvant::Axis::Horizontal : Quorvant::Axis::Vertical;
    for (auto _ : state) {
        Quorvant::BilateralPass(f, dst, *BenchLab(), 4.0f, direction);
        benchmark::DoNotOptimize(dst.data);
    }
    state.SetLabel(std::to_string(f.width) + " taps");
    ReportMegapixels(state);
}
BENCHMARK(BM_BilateralPass)
    ->ArgNames({"direction", "sigma"})
    ->Args({0, 3})
    ->Args({1, 3})
    ->Args({0, 10})
    ->Args({1, 10})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ExtractChannel(benchmark::State& state)
{
    if (!RequirePicture(state))
        return;
    Image lightness("L", Quorvant::ct_lightness);
    for (auto _ : state) {
        Quorvant::ExtractChannel(lightness, *BenchLab());
        benchmark::DoNotOptimize(lightness.data);
    }
    ReportMegapixels(state);
}
BENCHMARK(BM_ExtractChannel)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MultiplyLightness(benchmark::State& state)
{
    if (!RequirePicture(state))
        return;
    // Edges of 100 leave the picture unchanged, so every iteration sees the same data.
    Image edges("Edges", Quorvant::ct_lightness);
    edges.Allocate(Image::t_float, 1, kWidth, kHeight, nullptr);
    const float white[3] = {100.0f, 0.0f, 0.0f};
    Quorvant::Fill(edges, white);
    Image picture("Sharpened", Quorvant::ct_lab);
    picture.CopyFrom(*BenchLab());
    for (auto _ : state) {
        Quorvant::MultiplyLightness(edges, picture);
        benchmark::DoNotOptimize(picture.data);
    }
    ReportMegapixels(state);
}
BENCHMARK(BM_MultiplyLightness)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScaleToBytes(benchmark::State& state)
{
    if (!RequirePicture(state))
        return;
    // The lightness of the picture, scaled to 0..1, as a float image tagged colour.
    Image lightness("L", Quorvant::ct_single);
    Quorvant::ExtractChannel(lightness, *BenchLab());
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x)
            lightness.FloatRow(y)[x] *= 0.01f;
    Image bytes("display", Quorvant::ct_rgb);
    for (auto _ : state) {
        Quorvant::ScaleToBytes(bytes, lightness);
        benchmark::DoNotOptimize(bytes.data);
    }
    ReportMegapixels(state);
}
BENCHMARK(BM_ScaleToBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
