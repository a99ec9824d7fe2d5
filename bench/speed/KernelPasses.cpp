#include "KernelPasses.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kernels/Filter1D.h"
#include "kernels/KernelTable.h"

namespace QuorvantSpeed {

namespace {

using Quorvant::KernelTable;

// The best of repetitions runs of f, in milliseconds.
double BestMs(int repetitions, const std::function<void()>& f)
{
    double best = 1e300;
    for (int r = 0; r < repetitions; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

struct Pass {
    const char* name;
    std::function<void(const KernelTable&)> run;
};

} // namespace

void PrintKernelPasses(std::uint32_t width, std::uint32_t height, int repetitions, std::FILE* out)
{
    const std::size_t w = width, h = height, pixels = w * h;
    // Lab values that wander smoothly with jumps, as a photo's do.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> jump(0.0f, 1.0f), step(-1.5f, 1.5f);
    std::vector<float> lab(3 * pixels), result(3 * pixels), grey(pixels), blurred(pixels);
    std::vector<std::uint8_t> bgr(3 * pixels);
    float L = 50.0f, a = 0.0f, b = 0.0f;
    for (std::size_t i = 0; i < pixels; ++i) {
        if (jump(rng) < 0.01f) {
            L = 100.0f * jump(rng);
            a = 160.0f * jump(rng) - 80.0f;
            b = 160.0f * jump(rng) - 80.0f;
        }
        L = std::clamp(L + step(rng), 0.0f, 100.0f);
        a += step(rng);
        b += step(rng);
        lab[3 * i] = L;
        lab[3 * i + 1] = a;
        lab[3 * i + 2] = b;
        grey[i] = L;
    }
    // The default look's bilateral sigmas (3 in space, 4 in colour) and a
    // DoG centre sigma of 1.
    Quorvant::Filter1D bilateral, gaussian;
    bilateral.SetSigma(3.0f);
    gaussian.SetSigma(1.0f);
    std::vector<float> scratch;
    const Quorvant::Filter1D::Taps bh = bilateral.TapsFor(w, scratch);
    const Quorvant::Filter1D::Taps bv = bilateral.TapsFor(h, scratch);
    const Quorvant::Filter1D::Taps gh = gaussian.TapsFor(w, scratch);
    const Quorvant::Filter1D::Taps gv = gaussian.TapsFor(h, scratch);
    const float c = -1.0f / ((4.0f + 4.0f) * 4.0f);
    const auto rowStride = static_cast<std::ptrdiff_t>(3 * w * sizeof(float));
    const auto greyStride = static_cast<std::ptrdiff_t>(w * sizeof(float));
    const auto rows = static_cast<std::int64_t>(h);
    const auto length = static_cast<std::int64_t>(w);
    // The warp field of the lightness, and the source the warp resamples.
    std::vector<float> field(3 * pixels, 0.0f);
    for (std::size_t y = 0; y < h && w >= 3; ++y)
        Quorvant::ScalarKernelTable().warpMapRow(&grey[w * (y > 0 ? y - 1 : 0)], &grey[w * y],
                                                 &grey[w * (y + 1 < h ? y + 1 : y)], &field[3 * w * y], w);
    const Quorvant::WarpSource warpSource = Quorvant::MakeWarpSource(lab.data(), rowStride, width, height);
    // The default look's quantization (8 levels, sobel 4, sharpness 3 to 5)
    // and soft threshold; the surround is the lightness blurred a little.
    const Quorvant::QuantizeBands bands = Quorvant::MakeQuantizeBands(8, 4.0f, 3.0f, 5.0f);
    const Quorvant::ThresholdCurve curve = Quorvant::MakeThresholdCurve(0.98125f, 0.0f, 0.6f, 0.2f, 1.0f);
    std::vector<float> edgeRow(pixels);

    const std::vector<Pass> passes = {
        {"bilateral horizontal",
         [&](const KernelTable& k) {
             for (std::size_t y = 0; y < h; ++y)
                 k.bilateralHorizontalRow(&lab[3 * w * y], &result[3 * w * y], length, bh.weights, bh.n, c);
         }},
        {"bilateral vertical",
         [&](const KernelTable& k) {
             k.bilateralVerticalTile(lab.data(), rowStride, rows, 0, rows, 0, w, result.data(), rowStride, bv.weights,
                                     bv.n, c);
         }},
        {"Gaussian horizontal",
         [&](const KernelTable& k) {
             for (std::size_t y = 0; y < h; ++y)
                 k.gaussianHorizontalRow(&grey[w * y], 1, &blurred[w * y], length, gh.weights, gh.n);
         }},
        {"Gaussian vertical",
         [&](const KernelTable& k) {
             for (std::int64_t y = 0; y < rows; ++y)
                 k.gaussianVerticalRow(grey.data(), greyStride, 1, rows, y, &blurred[w * static_cast<std::size_t>(y)],
                                       w, gv.weights, gv.n);
         }},
        {"Lab to BGR",
         [&](const KernelTable& k) {
             for (std::size_t y = 0; y < h; ++y)
                 k.labToBgrRow(&lab[3 * w * y], &bgr[3 * w * y], w);
         }},
        {"warp map",
         [&](const KernelTable& k) {
             for (std::size_t y = 0; y < h && w >= 3; ++y)
                 k.warpMapRow(&grey[w * (y > 0 ? y - 1 : 0)], &grey[w * y], &grey[w * (y + 1 < h ? y + 1 : y)],
                              &result[3 * w * y], w);
         }},
        {"warp, strength 0.001",
         [&](const KernelTable& k) {
             for (std::uint32_t y = 0; y < height; ++y)
                 k.warpRow(&field[3 * w * y], &result[3 * w * y], w, y, warpSource, 0.001f);
         }},
        {"warp, strength 0.05",
         [&](const KernelTable& k) {
             for (std::uint32_t y = 0; y < height; ++y)
                 k.warpRow(&field[3 * w * y], &result[3 * w * y], w, y, warpSource, 0.05f);
         }},
        {"soft quantization",
         [&](const KernelTable& k) {
             for (std::size_t y = 1; y + 1 < h; ++y)
                 k.softQuantizeRow(&lab[3 * w * (y - 1)], &lab[3 * w * y], &lab[3 * w * (y + 1)], &result[3 * w * y], w,
                                   bands);
         }},
        {"soft threshold",
         [&](const KernelTable& k) {
             for (std::size_t y = 0; y < h; ++y)
                 k.softThresholdRow(&grey[w * y], &blurred[w * y], &edgeRow[w * y], w, curve);
         }},
    };

    const std::vector<Quorvant::KernelVariant> variants = Quorvant::KernelVariants();
    std::fprintf(out, "\nkernel passes, %u x %u, one thread, best of %d (ms; x = speed-up over scalar)\n", width,
                 height, repetitions);
    std::fprintf(out, "  %-22s", "pass");
    for (const Quorvant::KernelVariant& v : variants)
        std::fprintf(out, " %16s", v.name);
    std::fprintf(out, "\n");
    for (const Pass& pass : passes) {
        std::fprintf(out, "  %-22s", pass.name);
        double scalar = 0.0;
        for (const Quorvant::KernelVariant& v : variants) {
            const double ms = BestMs(repetitions, [&] { pass.run(*v.table); });
            if (v.table == &Quorvant::ScalarKernelTable()) {
                scalar = ms;
                std::fprintf(out, " %16.1f", ms);
            } else {
                std::fprintf(out, " %9.1f %5.1fx", ms, scalar / ms);
            }
        }
        std::fprintf(out, "\n");
    }
    std::fprintf(out, "  engine table: %s\n",
                 [&] {
                     for (const Quorvant::KernelVariant& v : variants)
                         if (v.table == &Quorvant::Kernels())
                             return v.name;
                     return "?";
                 }());
    std::fflush(out);
}

} // namespace QuorvantSpeed
