#include "kernels/WarpSharpOps.h"

#include <cstring>
#include <vector>

#include "kernels/KernelTable.h"
#include "kernels/PixelOps.h"
#include "platform/ParallelFor.h"

namespace Quorvant {

void ComputeWarpMap(Image& map, const Image& merged, float sigma, WarpMapScratch& scratch)
{
    ExtractChannel(scratch.blurred, merged);
    ComputeWarpMapOfLightness(map, sigma, scratch);
}

void ComputeWarpMapOfLightness(Image& map, float sigma, WarpMapScratch& scratch)
{
    Image& y1 = scratch.blurred;
    Image& y2 = scratch.pass;
    y2.ReshapeLike(y1);

    // Set on every computation, as it prints its line each time; a kernel of
    // the width of the last one keeps its taps' buffer.
    Filter1D& filter = scratch.filter;
    filter.SetSigma(sigma);
    filter.Convolve(y1, y2, Axis::Horizontal);
    filter.Convolve(y2, y1, Axis::Vertical);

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

    const KernelTable& k = Kernels();
    ParallelRows(1, static_cast<std::int64_t>(height) - 1, [&](std::int64_t yy) {
        const auto y = static_cast<std::uint32_t>(yy);
        k.warpMapRow(y1.FloatRow(y - 1), y1.FloatRow(y), y1.FloatRow(y + 1), map.FloatRow(y), width);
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

    const WarpSource source = MakeWarpSource(merged.FloatRow(0), merged.stride, width, height);
    const KernelTable& k = Kernels();
    ParallelRows(static_cast<std::int64_t>(height), [&](std::int64_t yy) {
        const auto y = static_cast<std::uint32_t>(yy);
        k.warpRow(map.FloatRow(y), dst.FloatRow(y), width, y, source, strength);
    });
}

void WarpImageToBgr(Image& picture, const Image& map, const Image& merged, float strength)
{
    const std::uint32_t width = merged.width;
    const std::uint32_t height = merged.height;
    picture.colorTag = ct_rgb;
    picture.Allocate(Image::t_byte, 3, width, height, nullptr);
    if (width == 0 || height == 0)
        return;

    const WarpSource source = MakeWarpSource(merged.FloatRow(0), merged.stride, width, height);
    const KernelTable& k = Kernels();
    ParallelRows(static_cast<std::int64_t>(height), [&](std::int64_t yy) {
        // One row of Lab floats on the stack, where it stays in the cache
        // between the resample and the conversion; rows wider than it (more
        // than 4K pictures) take the heap.
        constexpr std::size_t kStackPixels = 4096;
        alignas(64) float stackRow[3 * kStackPixels];
        std::vector<float> wide;
        float* row = stackRow;
        if (width > kStackPixels) {
            wide.resize(std::size_t{3} * width);
            row = wide.data();
        }
        const auto y = static_cast<std::uint32_t>(yy);
        k.warpRow(map.FloatRow(y), row, width, y, source, strength);
        k.labToBgrRow(row, picture.Row(y), width);
    });
}

} // namespace Quorvant
