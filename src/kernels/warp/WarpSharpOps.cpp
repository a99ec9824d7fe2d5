#include "kernels/warp/WarpSharpOps.h"

#include <vector>

#include "kernels/KernelTable.h"
#include "kernels/color/PixelOps.h"
#include "platform/ParallelFor.h"

namespace Quorvant {

void ComputeWarpMap(Image& map, const Image& merged, float sigma, WarpMapScratch& scratch)
{
    ExtractChannel(scratch.blurred, merged);
    BlurWarpLightness(sigma, scratch);
    WarpMapOfBlurred(map, scratch.blurred);
}

void BlurWarpLightness(float sigma, WarpMapScratch& scratch)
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
    // The rows between the passes are kept for the next change, but for large
    // pictures.
    y2.ReleaseIfLarge();
}

void MergeAndBlurLightness(const Image& edges, const Image& picture, float sigma, WarpMapScratch& scratch)
{
    Image& blurred = scratch.blurred;
    Image& pass = scratch.pass;
    const std::uint32_t width = picture.width;
    blurred.Allocate(Image::t_float, 1, width, picture.height, nullptr);
    blurred.colorTag = picture.colorTag == ct_lab ? ct_lightness : ct_single;
    pass.ReshapeLike(blurred);

    Filter1D& filter = scratch.filter;
    filter.SetSigma(sigma);
    std::vector<float> tapScratch;
    const Filter1D::Taps taps = filter.TapsFor(width, tapScratch);
    const KernelTable& k = Kernels();
    ParallelRows(picture.height, [&](std::int64_t y) {
        constexpr std::size_t kStackLightness = 4096;
        alignas(64) float stackRow[kStackLightness];
        std::vector<float> wide;
        float* lightness = stackRow;
        if (width > kStackLightness) {
            wide.resize(width);
            lightness = wide.data();
        }
        const auto row = static_cast<std::uint32_t>(y);
        k.mergedLightnessRow(edges.FloatRow(row), picture.FloatRow(row), lightness, width);
        k.gaussianHorizontalRow(lightness, 1, pass.FloatRow(row), width, taps.weights, taps.n);
    });
    filter.Convolve(pass, blurred, Axis::Vertical);
    pass.ReleaseIfLarge();
}

namespace {

// Row y of the field of blurred into field (3 * width floats): interior rows
// from their neighbours, the first and last rows those of their inner
// neighbours, all zero in a picture with fewer than 3 rows or columns.
void FieldRow(const KernelTable& k, const Image& blurred, std::uint32_t y, float* field)
{
    const std::uint32_t width = blurred.width;
    const std::uint32_t height = blurred.height;
    if (width < 3 || height < 3) {
        const float zero[3] = {0.0f, 0.0f, 0.0f};
        k.fillFloatRow(field, width, 3, zero);
        return;
    }
    const std::uint32_t at = y == 0 ? 1 : y == height - 1 ? height - 2 : y;
    k.warpMapRow(blurred.FloatRow(at - 1), blurred.FloatRow(at), blurred.FloatRow(at + 1), field, width);
}

} // namespace

void WarpMapOfBlurred(Image& map, const Image& blurred)
{
    map.Allocate(Image::t_float, 3, blurred.width, blurred.height, nullptr);
    if (blurred.width == 0)
        return;
    const KernelTable& k = Kernels();
    ParallelRows(blurred.height, [&](std::int64_t y) {
        FieldRow(k, blurred, static_cast<std::uint32_t>(y), map.FloatRow(static_cast<std::uint32_t>(y)));
    });
}

namespace {

WarpSource SourceOf(const Image& picture, const Image* edges, std::uint32_t width, std::uint32_t height)
{
    if (!edges)
        return MakeWarpSource(picture.FloatRow(0), picture.stride, width, height);
    return MakeWarpSource(picture.FloatRow(0), picture.stride, width, height, edges->FloatRow(0), edges->stride);
}

} // namespace

void WarpImage(Image& dst, const Image& map, const Image& merged, float strength, const Image* edges)
{
    const std::uint32_t width = dst.width;
    const std::uint32_t height = dst.height;
    if (width == 0 || height == 0)
        return;

    const WarpSource source = SourceOf(merged, edges, width, height);
    const KernelTable& k = Kernels();
    ParallelRows(static_cast<std::int64_t>(height), [&](std::int64_t yy) {
        const auto y = static_cast<std::uint32_t>(yy);
        k.warpRow(map.FloatRow(y), dst.FloatRow(y), width, y, source, strength);
    });
}

namespace {

// Rows of up to this many pixels are kept on the stack by the row-by-row
// resamplings below, where they stay in the cache from one step to the next;
// wider rows (pictures beyond 4K) take the heap.
constexpr std::size_t kStackPixels = 4096;

} // namespace

void WarpBlurredToBgr(Image& picture, const Image& blurred, const Image& merged, float strength, const Image* edges)
{
    const std::uint32_t width = merged.width;
    const std::uint32_t height = merged.height;
    picture.colorTag = ct_rgb;
    picture.Allocate(Image::t_byte, 3, width, height, nullptr);
    if (width == 0 || height == 0)
        return;

    const WarpSource source = SourceOf(merged, edges, width, height);
    const KernelTable& k = Kernels();
    ParallelRows(static_cast<std::int64_t>(height), [&](std::int64_t yy) {
        alignas(64) float stackField[3 * kStackPixels];
        alignas(64) float stackRow[3 * kStackPixels];
        std::vector<float> wide;
        float* field = stackField;
        float* row = stackRow;
        if (width > kStackPixels) {
            wide.resize(std::size_t{6} * width);
            field = wide.data();
            row = field + std::size_t{3} * width;
        }
        const auto y = static_cast<std::uint32_t>(yy);
        FieldRow(k, blurred, y, field);
        k.warpRow(field, row, width, y, source, strength);
        k.labToBgrRow(row, picture.Row(y), width);
    });
}

} // namespace Quorvant
