#include "KernelPasses.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kernels/gaussian/Filter1D.h"
#include "kernels/KernelTable.h"

namespace QuorvantSpeed {

namespace {

using Quorvant::GaussianTaps;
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

// The edge stages' two blurs of the lightness of a Lab picture at the
// default DoG sigma (2, the surround 3.2), from its interleaved pixels.
struct DoGBlurs {
    const std::vector<float>& lab;
    std::int64_t w, h;
    Quorvant::Filter1D centre, surround;
    std::vector<float> pass, centreOut, surroundOut, wide, scratch;
    Quorvant::GaussianPairJob job{};

    DoGBlurs(const std::vector<float>& lab_, std::size_t width, std::size_t height)
        : lab(lab_), w(static_cast<std::int64_t>(width)), h(static_cast<std::int64_t>(height)), pass(width * height),
          centreOut(width * height), surroundOut(width * height)
    {
        centre.SetSigma(2.0f);
        surround.SetSigma(3.2f);
        const auto taps = [&](const Quorvant::Filter1D& f, std::int64_t length) {
            const Quorvant::Filter1D::Taps t = f.TapsFor(static_cast<std::uint64_t>(length), wide);
            return Quorvant::GaussianTaps{t.weights, t.n};
        };
        job = {lab.data(),
               static_cast<std::ptrdiff_t>(3 * width * sizeof(float)),
               3,
               w,
               h,
               centreOut.data(),
               static_cast<std::ptrdiff_t>(width * sizeof(float)),
               surroundOut.data(),
               static_cast<std::ptrdiff_t>(width * sizeof(float)),
               taps(centre, w),
               taps(centre, h),
               taps(surround, w),
               taps(surround, h)};
        scratch.assign(Quorvant::GaussianPairScratch::For(job, w).floats, 0.0f);
    }
};

// Horizontal then vertical row kernels, once per blur.
void DoGBlursAsPasses(const KernelTable& k, DoGBlurs& d)
{
    const auto stride = static_cast<std::ptrdiff_t>(static_cast<std::size_t>(d.w) * sizeof(float));
    for (int blur = 0; blur < 2; ++blur) {
        const GaussianTaps across = blur == 0 ? d.job.centreAcross : d.job.surroundAcross;
        const GaussianTaps down = blur == 0 ? d.job.centreDown : d.job.surroundDown;
        float* out = blur == 0 ? d.centreOut.data() : d.surroundOut.data();
        for (std::int64_t y = 0; y < d.h; ++y)
            k.gaussianHorizontalRow(&d.lab[static_cast<std::size_t>(3 * d.w * y)], 3,
                                    &d.pass[static_cast<std::size_t>(d.w * y)], d.w, across.weights, across.n);
        for (std::int64_t y = 0; y < d.h; ++y)
            k.gaussianVerticalRow(d.pass.data(), stride, 1, d.h, y, out + d.w * y, static_cast<std::size_t>(d.w),
                                  down.weights, down.n);
    }
}

// The engine's sweep on one thread: both blurs in one tile of the whole picture.
void DoGBlursInOneSweep(const KernelTable& k, DoGBlurs& d)
{
    k.gaussianPairTile(d.job, {0, d.w, 0, d.h}, d.scratch.data());
}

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
    // Edge values as the threshold gives them: mostly 100 (no edge), now and
    // then a line; the warp merges them into the lightness as it reads it.
    std::vector<float> edges(pixels, 100.0f);
    for (std::size_t i = 0; i < pixels; ++i)
        if (jump(rng) < 0.1f)
            edges[i] = 100.0f * jump(rng);
    const Quorvant::WarpSource mergingSource =
        Quorvant::MakeWarpSource(lab.data(), rowStride, width, height, edges.data(), greyStride);

    DoGBlurs dog(lab, w, h);
    // The colours of those pixels, for the way into Lab.
    std::vector<std::uint8_t> colours(3 * pixels);
    for (std::size_t y = 0; y < h; ++y)
        Quorvant::ScalarKernelTable().labToBgrRow(&lab[3 * w * y], &colours[3 * w * y], w);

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
        {"DoG blurs, 4 passes", [&](const KernelTable& k) { DoGBlursAsPasses(k, dog); }},
        {"DoG blurs, one sweep", [&](const KernelTable& k) { DoGBlursInOneSweep(k, dog); }},
        {"BGR to Lab",
         [&](const KernelTable& k) {
             for (std::size_t y = 0; y < h; ++y)
                 k.bgrToLabRow(&colours[3 * w * y], &result[3 * w * y], w);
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
        {"warp merging, 0.001",
         [&](const KernelTable& k) {
             for (std::uint32_t y = 0; y < height; ++y)
                 k.warpRow(&field[3 * w * y], &result[3 * w * y], w, y, mergingSource, 0.001f);
         }},
        {"merged lightness",
         [&](const KernelTable& k) {
             for (std::size_t y = 0; y < h; ++y)
                 k.mergedLightnessRow(&edges[w * y], &lab[3 * w * y], &blurred[w * y], w);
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
    std::fprintf(out, "  engine table: %s\n", [&] {
        for (const Quorvant::KernelVariant& v : variants)
            if (v.table == &Quorvant::Kernels())
                return v.name;
        return "?";
    }());
    std::fflush(out);
}

} // namespace QuorvantSpeed
