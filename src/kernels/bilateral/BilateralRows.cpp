// The scalar bilateral pass: a row per call along the rows, a tile of rows
// and columns per call along the columns.
#include <algorithm>

#include "kernels/bilateral/BilateralPixel.h"
#include "kernels/ScalarKernels.h"

namespace Quorvant::Scalar {

void BilateralHorizontalRow(const float* in, float* out, std::int64_t length, const float* taps, std::int64_t n,
                            float c)
{
    for (std::int64_t p = 0; p < length; ++p)
        BilateralRowPixel(in, out, p, length, taps, n, c);
}

namespace {

// Destination row `row`, width pixels from the columns src points at.
void VerticalRow(const float* src, std::ptrdiff_t srcStride, std::int64_t rows, std::int64_t row, float* out,
                 std::size_t width, const float* taps, std::int64_t n, float c)
{
    // The taps are walked in the outer loop so that each step reads a run of
    // a source row; every pixel still sums its neighbours in ascending tap
    // order. The row is done in runs of columns whose weight sums fit on the
    // stack, so no row allocates.
    constexpr std::size_t kRun = 256;
    const TapRange used = UsedTaps(row, n, rows);
    const float* centreRow = SourceRow(src, srcStride, row);
    float wsum[kRun];
    for (std::size_t x0 = 0; x0 < width; x0 += kRun) {
        const std::size_t count = std::min(kRun, width - x0);
        float* o = out + 3 * x0;
        const float* centre = centreRow + 3 * x0;
        for (std::size_t x = 0; x < count; ++x)
            wsum[x] = 0.0f;
        for (std::size_t x = 0; x < 3 * count; ++x)
            o[x] = 0.0f;
        for (std::int64_t k = used.kFirst; k < used.kEnd; ++k) {
            const float* in = SourceRow(src, srcStride, row - n + k) + 3 * x0;
            const float tap = taps[k];
            for (std::size_t x = 0; x < count; ++x) {
                const float* s = in + 3 * x;
                const float omega = BilateralNeighbourWeight(s, centre + 3 * x, tap, c);
                o[3 * x + 0] += omega * s[0];
                o[3 * x + 1] += omega * s[1];
                o[3 * x + 2] += omega * s[2];
                wsum[x] += omega;
            }
        }
        for (std::size_t x = 0; x < count; ++x) {
            const float r = 1.0f / wsum[x];
            o[3 * x + 0] *= r;
            o[3 * x + 1] *= r;
            o[3 * x + 2] *= r;
        }
    }
}

} // namespace

void BilateralVerticalTile(const float* src, std::ptrdiff_t srcStride, std::int64_t rows, std::int64_t y0,
                           std::int64_t y1, std::size_t x0, std::size_t x1, float* dst, std::ptrdiff_t dstStride,
                           const float* taps, std::int64_t n, float c)
{
    for (std::int64_t y = y0; y < y1; ++y) {
        float* out = DestinationRow(dst, dstStride, y);
        VerticalRow(src + 3 * x0, srcStride, rows, y, out + 3 * x0, x1 - x0, taps, n, c);
    }
}

} // namespace Quorvant::Scalar
