#include "kernels/BilateralPass.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "image/Image.h"
#include "kernels/BytePictures.h"
#include "kernels/FastExp.h"
#include "kernels/Filter1D.h"
#include "kernels/KernelTable.h"
#include "platform/ParallelFor.h"

namespace Quorvant {

float FastExp(float x) { return FastExpInline(x); }

namespace {

struct TileGrid {
    std::int64_t strips, bands;
    std::size_t stripColumns;
    std::int64_t bandRows;
};

// About four tiles a thread, so that the threads end together: strips of at
// least 64 columns, then bands of at least 4n and 32 rows. One thread takes
// the whole picture as one tile.
TileGrid VerticalTiles(std::size_t width, std::int64_t height, std::int64_t n, int threads)
{
    if (threads <= 1 || width == 0 || height == 0)
        return {1, 1, width, height};
    const auto wanted = static_cast<std::int64_t>(4) * threads;
    const std::size_t columns = std::max<std::size_t>(64, (width / static_cast<std::size_t>(wanted) + 15) / 16 * 16);
    const auto strips = static_cast<std::int64_t>((width + columns - 1) / columns);
    const std::int64_t fewestRows = std::max<std::int64_t>(32, 4 * n);
    const std::int64_t bands =
        std::max<std::int64_t>(1, std::min((wanted + strips - 1) / strips, height / fewestRows));
    const std::int64_t rows = (height + bands - 1) / bands;
    return {strips, (height + rows - 1) / rows, columns, rows};
}

} // namespace

void BilateralPass(const Filter1D& filter, Image& dst, const Image& src, float sigmaR, Axis axis)
{
    // c = -1 / (2 sigmaR^2). A range sigma of 0 (or one so small that c is not
    // finite) gives every other colour weight 0 and leaves the centre's own
    // weight undefined; its limit is the source itself.
    const float denom = (sigmaR + sigmaR) * sigmaR;
    if (!(denom > 0.0f) || !std::isfinite(-1.0f / denom)) {
        CopyRows(src.data, src.stride, dst.data, dst.stride, std::size_t{12} * src.width, src.height, false);
        return;
    }
    const float c = -1.0f / denom;

    // Only the taps that can reach into a line are used; they have the
    // weights of the whole kernel (see Filter1D::TapsFor).
    std::vector<float> scratch;
    const Filter1D::Taps kernel = filter.TapsFor(axis == Axis::Horizontal ? dst.width : dst.height, scratch);
    const std::int64_t n = kernel.n;
    const float* w = kernel.weights;
    const KernelTable& k = Kernels();

    if (axis == Axis::Horizontal) {
        const std::int64_t N = dst.width;
        ParallelRows(dst.height, [&](std::int64_t y) {
            const auto row = static_cast<std::uint32_t>(y);
            k.bilateralHorizontalRow(src.FloatRow(row), dst.FloatRow(row), N, w, n, c);
        });
        return;
    }

    // Vertical: the picture in tiles of whole strips of columns, bands of
    // rows only where the strips alone are too few for the threads. Each
    // tile reads a source row once for all its taps; a band re-reads the n
    // rows on either side of it.
    const std::int64_t N = dst.height;
    const TileGrid grid = VerticalTiles(dst.width, N, n, ParallelThreads());
    const float* first = src.FloatRow(0);
    float* out = dst.FloatRow(0);
    ParallelRows(grid.strips * grid.bands, [&](std::int64_t tile) {
        const std::int64_t band = tile / grid.strips, strip = tile % grid.strips;
        const std::int64_t y0 = band * grid.bandRows;
        const std::size_t x0 = static_cast<std::size_t>(strip) * grid.stripColumns;
        k.bilateralVerticalTile(first, src.stride, N, y0, std::min(N, y0 + grid.bandRows), x0,
                                std::min<std::size_t>(dst.width, x0 + grid.stripColumns), out, dst.stride, w, n, c);
    });
}

} // namespace Quorvant
