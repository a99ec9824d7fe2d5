// The scalar Gaussian pass: one destination row per call.
#include "kernels/ScalarKernels.h"
#include "kernels/StridedRows.h"
#include "kernels/TapRange.h"

namespace Quorvant::Scalar {


void GaussianHorizontalRow(const float* in, std::size_t pixelStep, float* out, std::int64_t length,
                           const float* taps, std::int64_t n)
{
    const std::int64_t width = 2 * n + 1;
    const auto step = static_cast<std::int64_t>(pixelStep);
    for (std::int64_t p = 0; p < length; ++p) {
        const TapRange used = UsedTaps(p, n, length);
        const std::int64_t first = p - n; // source position of tap 0
        float sum = 0.0f;
        if (used.kFirst == 0 && used.kEnd == width) {
            // Interior: the taps sum to 1, no division needed.
            const float* line = in + first * step;
            for (std::int64_t k = 0; k < width; ++k)
                sum += taps[k] * line[k * step];
            out[p] = sum;
        } else {
            float wsum = 0.0f;
            for (std::int64_t k = used.kFirst; k < used.kEnd; ++k) {
                sum += taps[k] * in[(first + k) * step];
                wsum += taps[k];
            }
            out[p] = sum / wsum;
        }
    }
}

void GaussianVerticalRow(const float* src, std::ptrdiff_t srcStride, std::size_t pixelStep, std::int64_t rows,
                         std::int64_t row, float* out, std::size_t width, const float* taps, std::int64_t n)
{
    // Accumulated tap by tap, so that each step reads one whole source row;
    // every sample still sums its taps in ascending order.
    const TapRange used = UsedTaps(row, n, rows);
    for (std::size_t x = 0; x < width; ++x)
        out[x] = 0.0f;
    float wsum = 0.0f;
    for (std::int64_t k = used.kFirst; k < used.kEnd; ++k) {
        const float* in = SourceRow(src, srcStride, row - n + k);
        const float wk = taps[k];
        for (std::size_t x = 0; x < width; ++x)
            out[x] += wk * in[x * pixelStep];
        wsum += wk;
    }
    if (used.kFirst != 0 || used.kEnd != 2 * n + 1)
        for (std::size_t x = 0; x < width; ++x)
            out[x] /= wsum;
}

} // namespace Quorvant::Scalar
