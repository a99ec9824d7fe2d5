#pragma once
// One pixel of the warp field and of the warp, in the order of their
// definition: the scalar rows are loops over these, and the vector rows
// take them for the pixels their vectors leave over, so both give the same
// bits.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels/KernelTypes.h"

namespace Quorvant {

// Pixel x (0 < x < width - 1) of the field (gx, gy, 0) from three rows of lightness.
inline void WarpMapPixel(const float* a, const float* c, const float* b, float* w, std::size_t x)
{
    float* out = w + 3 * x;
    out[0] = (a[x + 1] - a[x - 1]) + 2.0f * (c[x + 1] - c[x - 1]) + (b[x + 1] - b[x - 1]);
    out[1] = (b[x - 1] - a[x - 1]) + 2.0f * (b[x] - a[x]) + (b[x + 1] - a[x + 1]);
    out[2] = 0.0f;
}

// The first and last pixels of a field row (width >= 2), the copies of
// their inner neighbours.
inline void WarpMapRowEnds(float* w, std::size_t width)
{
    const std::size_t last = 3 * (width - 1);
    std::memcpy(w, w + 3, 3 * sizeof(float));
    std::memcpy(w + last, w + last - 3, 3 * sizeof(float));
}

// A lightness darkened by its edge value, as multiplyLightnessRow computes
// it: the product first, then the hundredth.
inline float MergedLightness(float edge, float lightness)
{
    const float product = edge * lightness;
    return product * 0.01f;
}

// Pixel x of row y of the warp: source resampled bilinearly at (x, y) +
// strength * (gx, gy), the position clamped to 0 .. xmax and 0 .. ymax. The
// right and lower neighbours are 0 along a dimension of size 1. With edges
// each tap's lightness is merged before it is blended.
inline void WarpPixel(const float* field, float* out, std::size_t x, std::uint32_t y, const WarpSource& source,
                      float strength)
{
    const std::size_t right = source.width > 1 ? 3 : 0;
    const std::ptrdiff_t down = source.height > 1 ? source.stride : 0;
    const auto* base = reinterpret_cast<const unsigned char*>(source.pixels);
    const float gx = field[3 * x];
    const float gy = field[3 * x + 1];
    float sx = static_cast<float>(x) + strength * gx;
    float sy = static_cast<float>(y) + strength * gy;
    if (!(sx > 0.0f))
        sx = 0.0f;
    if (!(sx < source.xmax))
        sx = source.xmax;
    if (!(sy > 0.0f))
        sy = 0.0f;
    if (!(sy < source.ymax))
        sy = source.ymax;

    const float fx0 = std::floor(sx);
    const float fy0 = std::floor(sy);
    const auto ix = static_cast<std::uint32_t>(fx0);
    const auto iy = static_cast<std::uint32_t>(fy0);
    const float fx = sx - fx0;
    const float fy = sy - fy0;

    const float* p00 =
        reinterpret_cast<const float*>(base + static_cast<std::ptrdiff_t>(iy) * source.stride) + 3 * std::size_t{ix};
    const float* p10 = p00 + right;
    const float* p01 = reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(p00) + down);
    const float* p11 = p01 + right;
    float t00[3] = {p00[0], p00[1], p00[2]};
    float t10[3] = {p10[0], p10[1], p10[2]};
    float t01[3] = {p01[0], p01[1], p01[2]};
    float t11[3] = {p11[0], p11[1], p11[2]};
    if (source.edges) {
        const std::size_t edgeRight = source.width > 1 ? 1 : 0;
        const std::ptrdiff_t edgeDown = source.height > 1 ? source.edgeStride : 0;
        const float* e00 = reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(source.edges) +
                                                          static_cast<std::ptrdiff_t>(iy) * source.edgeStride) +
                           ix;
        const float* e01 = reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(e00) + edgeDown);
        t00[0] = MergedLightness(e00[0], t00[0]);
        t10[0] = MergedLightness(e00[edgeRight], t10[0]);
        t01[0] = MergedLightness(e01[0], t01[0]);
        t11[0] = MergedLightness(e01[edgeRight], t11[0]);
    }
    float* d = out + 3 * x;
    for (int ch = 0; ch < 3; ++ch)
        d[ch] = (1.0f - fy) * ((1.0f - fx) * t00[ch] + fx * t10[ch]) + fy * ((1.0f - fx) * t01[ch] + fx * t11[ch]);
}

} // namespace Quorvant
