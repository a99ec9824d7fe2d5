#include "kernels/WarpSharpOps.h"

#include <cmath>
#include <cstring>

#include "kernels/Filter1D.h"
#include "kernels/PixelOps.h"
#include "platform/ParallelFor.h"

namespace Quorvant {

void ComputeWarpMap(Image& map, const Image& merged, float sigma, WarpMapScratch& scratch)
{
    Image& y1 = scratch.blurred;
    Image& y2 = scratch.pass;
    ExtractChannel(y1, merged);
    y2.ReshapeLike(y1);

    Filter1D filter;
    filter.SetSigma(sigma);
    filter.Convolve(y1, y2, 0);
    filter.Convolve(y2, y1, 1);
    filter.Release();

    const std::uint32_t width = y1.width;
    const std::uint32_t height = y1.height;
    map.Allocate(Image::t_float, 3, width, height, nullptr);
    if (width == 0 || height == 0)
        return;
    if (width < 3 || height < 3) {
        const float zero[3] = {0.0f, 0.0f, 0.0f};
        Fill(map, zero);
        return;
    }

    ParallelRows(1, static_cast<std::int64_t>(height) - 1, [&](std::int64_t yy) {
        const auto y = static_cast<std::uint32_t>(yy);
        const float* a = y1.FloatRow(y - 1);
        const float* c = y1.FloatRow(y);
        const float* b = y1.FloatRow(y + 1);
        float* w = map.FloatRow(y);
        for (std::uint32_t x = 1; x + 1 < width; ++x) {
            float* out = w + 3 * static_cast<std::size_t>(x);
            out[0] = (a[x + 1] - a[x - 1]) + 2.0f * (c[x + 1] - c[x - 1]) + (b[x + 1] - b[x - 1]);
            out[1] = (b[x - 1] - a[x - 1]) + 2.0f * (b[x] - a[x]) + (b[x + 1] - a[x + 1]);
            out[2] = 0.0f;
        }
        const std::size_t last = 3 * static_cast<std::size_t>(width - 1);
        std::memcpy(w, w + 3, 3 * sizeof(float));
        std::memcpy(w + last, w + last - 3, 3 * sizeof(float));
    });

    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3 * sizeof(float);
    std::memcpy(map.Row(0), map.Row(1), rowBytes);
    std::memcpy(map.Row(height - 1), map.Row(height - 2), rowBytes);
}

void WarpImage(Image& dst, const Image& map, const Image& merged, float strength)
{
    const std::uint32_t width = dst.width;
    const std::uint32_t height = dst.height;
    if (width == 0 || height == 0)
        return;

    // 0.6 short of the last pixel, so that ix + 1 and iy + 1 stay inside.
    const float xmax = width > 1 ? static_cast<float>(static_cast<double>(width - 1) - static_cast<double>(0.6f))
                                 : 0.0f;
    const float ymax = height > 1
                           ? static_cast<float>(static_cast<double>(height - 1) - static_cast<double>(0.6f))
                           : 0.0f;
    // Offsets of the right and lower neighbours; 0 along a dimension of size 1.
    const std::size_t right = width > 1 ? 3 : 0;
    const std::ptrdiff_t down = height > 1 ? static_cast<std::ptrdiff_t>(merged.stride) : 0;

    ParallelRows(static_cast<std::int64_t>(height), [&](std::int64_t yy) {
        const auto y = static_cast<std::uint32_t>(yy);
        const float* field = map.FloatRow(y);
        float* out = dst.FloatRow(y);
        for (std::uint32_t x = 0; x < width; ++x) {
            const float gx = field[3 * static_cast<std::size_t>(x)];
            const float gy = field[3 * static_cast<std::size_t>(x) + 1];
            float sx = static_cast<float>(x) + strength * gx;
            float sy = static_cast<float>(y) + strength * gy;
            if (!(sx > 0.0f))
                sx = 0.0f;
            if (!(sx < xmax))
                sx = xmax;
            if (!(sy > 0.0f))
                sy = 0.0f;
            if (!(sy < ymax))
                sy = ymax;

            const float fx0 = std::floor(sx);
            const float fy0 = std::floor(sy);
            const auto ix = static_cast<std::uint32_t>(fx0);
            const auto iy = static_cast<std::uint32_t>(fy0);
            const float fx = sx - fx0;
            const float fy = sy - fy0;

            const float* p00 = merged.FloatRow(iy) + 3 * static_cast<std::size_t>(ix);
            const float* p10 = p00 + right;
            const float* p01 = reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(p00) + down);
            const float* p11 = p01 + right;
            float* d = out + 3 * static_cast<std::size_t>(x);
            for (int ch = 0; ch < 3; ++ch)
                d[ch] = (1.0f - fy) * ((1.0f - fx) * p00[ch] + fx * p10[ch]) +
                        fy * ((1.0f - fx) * p01[ch] + fx * p11[ch]);
        }
    });
}

} // namespace Quorvant
