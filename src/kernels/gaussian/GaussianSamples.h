#pragma once
// The scalar formula of a Gaussian pass, shared by the scalar kernels and
// the ends of lines in the vector ones: the taps summed in ascending order
// from 0; where the window is cut off by the ends of the line the sum is
// divided by the sum of the taps used, in the interior it is not divided.
#include <cstddef>
#include <cstdint>

#include "kernels/gaussian/TapRange.h"

namespace Quorvant {

// Sample p of a line of length samples whose sample i is at(i).
template <typename At>
inline float GaussianSample(At at, std::int64_t p, std::int64_t length, const float* taps, std::int64_t n)
{
    const TapRange used = UsedTaps(p, n, length);
    const std::int64_t first = p - n; // position of tap 0
    float sum = 0.0f;
    if (used.kFirst == 0 && used.kEnd == 2 * n + 1) {
        for (std::int64_t k = 0; k < 2 * n + 1; ++k)
            sum += taps[k] * at(first + k);
        return sum;
    }
    float wsum = 0.0f;
    for (std::int64_t k = used.kFirst; k < used.kEnd; ++k) {
        sum += taps[k] * at(first + k);
        wsum += taps[k];
    }
    return sum / wsum;
}

// Row y of a pass down the columns of rows rows: rowAt(i) is source row i,
// its samples step floats apart. Accumulated tap by tap, so that each step
// reads one whole source row; every sample still sums its taps in
// ascending order.
template <typename RowAt>
inline void GaussianDownRow(RowAt rowAt, std::size_t step, std::int64_t y, std::int64_t rows, const float* taps,
                            std::int64_t n, float* out, std::size_t width)
{
    const TapRange used = UsedTaps(y, n, rows);
    for (std::size_t x = 0; x < width; ++x)
        out[x] = 0.0f;
    float wsum = 0.0f;
    for (std::int64_t k = used.kFirst; k < used.kEnd; ++k) {
        const float* in = rowAt(y - n + k);
        const float wk = taps[k];
        for (std::size_t x = 0; x < width; ++x)
            out[x] += wk * in[x * step];
        wsum += wk;
    }
    if (used.kFirst != 0 || used.kEnd != 2 * n + 1)
        for (std::size_t x = 0; x < width; ++x)
            out[x] /= wsum;
}

} // namespace Quorvant
