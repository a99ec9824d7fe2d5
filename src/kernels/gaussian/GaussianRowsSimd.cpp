// The Gaussian pass in vectors: one destination sample per lane, the taps
// summed in ascending order as the scalar pass sums them, so the results are
// its bit for bit. Samples whose window is cut off by the ends of a row take
// the scalar formula; pixel steps other than 1 and 3 take the scalar pass.
#include <cstdint>
#include <vector>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kernels/gaussian/GaussianRowsSimd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "kernels/gaussian/GaussianSamples.h"
#include "kernels/ScalarKernels.h"
#include "kernels/StridedRows.h"
#include "kernels/gaussian/TapRange.h"
#include "kernels/SimdTables.h"

HWY_BEFORE_NAMESPACE();
namespace Quorvant::Simd::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The single-lane target lacks the half-vector operations these kernels
// use; processors without SSE4 take the scalar table.
#if HWY_TARGET != HWY_SCALAR

namespace {

using DF = hn::ScalableTag<float>;
using VF = hn::Vec<DF>;

// The scalar formula for sample p of a line of samples step floats apart.
void HorizontalSample(const float* in, std::int64_t step, float* out, std::int64_t p, std::int64_t length,
                      const float* taps, std::int64_t n)
{
    out[p] = GaussianSample([&](std::int64_t i) { return in[i * step]; }, p, length, taps, n);
}

// Channel 0 of lanes pixels of step floats (1 or 3).
HWY_INLINE VF LoadFirstChannel(const float* in, std::size_t step)
{
    const DF df;
    if (step == 1)
        return hn::LoadU(df, in);
    VF v0, v1, v2;
    hn::LoadInterleaved3(df, in, v0, v1, v2);
    return v0;
}

} // namespace

void GaussianHorizontalRow(const float* in, std::size_t pixelStep, float* out, std::int64_t length, const float* taps,
                           std::int64_t n)
{
    const DF df;
    const auto lanes = static_cast<std::int64_t>(hn::Lanes(df));
    const auto step = static_cast<std::int64_t>(pixelStep);
    const std::int64_t first = n;
    const std::int64_t vectorEnd = length - n >= first ? first + (length - n - first) / lanes * lanes : first;
    if (vectorEnd > first) {
        // Channel 0 goes to a contiguous line piece by piece through a
        // window on the stack (the heap for windows in the thousands).
        constexpr std::int64_t kWindow = 4096;
        alignas(64) float window[kWindow];
        std::vector<float> wide;
        std::int64_t piece = (kWindow - 2 * n) / lanes * lanes;
        float* line = window;
        if (piece <= 0) {
            wide.resize(static_cast<std::size_t>(length));
            line = wide.data();
            piece = vectorEnd - first;
        }
        for (std::int64_t p = first; p < vectorEnd; p += piece) {
            const std::int64_t count = vectorEnd - p < piece ? vectorEnd - p : piece;
            const std::int64_t base = p - n;
            for (std::int64_t i = base; i < p + count + n; ++i)
                line[i - base] = in[i * step];
            for (std::int64_t q = p; q < p + count; q += lanes) {
                VF sum = hn::Zero(df);
                const float* at = line + (q - p);
                for (std::int64_t k = 0; k <= 2 * n; ++k)
                    sum = hn::Add(sum, hn::Mul(hn::Set(df, taps[k]), hn::LoadU(df, at + k)));
                hn::StoreU(sum, df, out + q);
            }
        }
    }
    const std::int64_t head = first < length ? first : length;
    for (std::int64_t p = 0; p < head; ++p)
        HorizontalSample(in, step, out, p, length, taps, n);
    for (std::int64_t p = vectorEnd > head ? vectorEnd : head; p < length; ++p)
        HorizontalSample(in, step, out, p, length, taps, n);
}

void GaussianVerticalRow(const float* src, std::ptrdiff_t srcStride, std::size_t pixelStep, std::int64_t rows,
                         std::int64_t row, float* out, std::size_t width, const float* taps, std::int64_t n)
{
    if (pixelStep != 1 && pixelStep != 3) {
        Scalar::GaussianVerticalRow(src, srcStride, pixelStep, rows, row, out, width, taps, n);
        return;
    }
    const DF df;
    const std::size_t lanes = hn::Lanes(df);
    const TapRange used = UsedTaps(row, n, rows);
    const bool cut = used.kFirst != 0 || used.kEnd != 2 * n + 1;
    float wsum = 0.0f;
    for (std::int64_t k = used.kFirst; k < used.kEnd; ++k)
        wsum += taps[k];
    std::size_t x = 0;
    for (; x + lanes <= width; x += lanes) {
        VF sum = hn::Zero(df);
        for (std::int64_t k = used.kFirst; k < used.kEnd; ++k) {
            const float* in = SourceRow(src, srcStride, row - n + k) + x * pixelStep;
            sum = hn::Add(sum, hn::Mul(hn::Set(df, taps[k]), LoadFirstChannel(in, pixelStep)));
        }
        if (cut)
            sum = hn::Div(sum, hn::Set(df, wsum));
        hn::StoreU(sum, df, out + x);
    }
    for (; x < width; ++x) {
        float sum = 0.0f;
        for (std::int64_t k = used.kFirst; k < used.kEnd; ++k)
            sum += taps[k] * SourceRow(src, srcStride, row - n + k)[x * pixelStep];
        out[x] = cut ? sum / wsum : sum;
    }
}

#endif

bool FillGaussian(KernelTable& table)
{
#if HWY_TARGET == HWY_SCALAR
    (void)table;
    return false;
#else
    table.gaussianHorizontalRow = &GaussianHorizontalRow;
    table.gaussianVerticalRow = &GaussianVerticalRow;
    return true;
#endif
}

} // namespace Quorvant::Simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace Quorvant::Simd {

HWY_EXPORT(FillGaussian);

QUORVANT_SIMD_FILL_ROWS(FillGaussianRows, FillGaussian)

} // namespace Quorvant::Simd
#endif
