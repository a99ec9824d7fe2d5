#pragma once
// One pixel of the bilateral pass by its definition: the scalar rows are
// built on these, and the vector rows take them for the pixels their vectors
// leave over, so both give the same bits.
#include <cstddef>
#include <cstdint>

#include "kernels/bilateral/FastExp.h"
#include "kernels/StridedRows.h"
#include "kernels/gaussian/TapRange.h"

namespace Quorvant {

// The range weight of x = squared distance times c.
inline float BilateralRangeWeight(float x) { return x < kRangeCutOff ? 0.0f : FastExpInline(x); }

// Weight of neighbour s for centre: spatial tap times range weight.
inline float BilateralNeighbourWeight(const float* s, const float* centre, float tap, float c)
{
    const float d0 = s[0] - centre[0];
    const float d1 = s[1] - centre[1];
    const float d2 = s[2] - centre[2];
    const float q = d0 * d0 + d1 * d1 + d2 * d2;
    return tap * BilateralRangeWeight(q * c);
}

// One output pixel from its centre and its neighbours neighbour(k) for the
// taps k in used, summed in ascending tap order.
template <class Neighbour>
inline void BilateralPixel(const float* centre, Neighbour neighbour, TapRange used, const float* taps, float c,
                           float* out)
{
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, wsum = 0.0f;
    for (std::int64_t k = used.kFirst; k < used.kEnd; ++k) {
        const float* s = neighbour(k);
        const float omega = BilateralNeighbourWeight(s, centre, taps[k], c);
        s0 += omega * s[0];
        s1 += omega * s[1];
        s2 += omega * s[2];
        wsum += omega;
    }
    const float r = 1.0f / wsum;
    out[0] = s0 * r;
    out[1] = s1 * r;
    out[2] = s2 * r;
}

// Pixel p of a row of length Lab pixels.
inline void BilateralRowPixel(const float* in, float* out, std::int64_t p, std::int64_t length, const float* taps,
                              std::int64_t n, float c)
{
    BilateralPixel(
        in + 3 * p, [&](std::int64_t k) { return in + 3 * (p - n + k); }, UsedTaps(p, n, length), taps, c, out + 3 * p);
}

// Column x of destination row `row` (out is that row) along the columns of
// src, rows of them.
inline void BilateralColumnPixel(const float* src, std::ptrdiff_t srcStride, std::int64_t rows, std::int64_t row,
                                 std::size_t x, float* out, const float* taps, std::int64_t n, float c)
{
    BilateralPixel(
        SourceRow(src, srcStride, row) + 3 * x,
        [&](std::int64_t k) { return SourceRow(src, srcStride, row - n + k) + 3 * x; }, UsedTaps(row, n, rows), taps, c,
        out + 3 * x);
}

} // namespace Quorvant
