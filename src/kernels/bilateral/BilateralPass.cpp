#include "kernels/bilateral/BilateralPass.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "image/Image.h"
#include "kernels/color/BytePictures.h"
#include "kernels/bilateral/FastExp.h"
#include "kernels/gaussian/Filter1D.h"
#include "kernels/KernelTable.h"
#include "kernels/color/PixelOps.h"
#include "platform/ParallelFor.h"

namespace Quorvant {

float FastExp(float x) { return FastExpInline(x); }

namespace {

struct TileGrid {
    std::int64_t strips, bands;
    std::size_t stripColumns;
    std::int64_t bandRows;
};

// Tiles of three strips of the vector pass (192 columns), about eight a
// thread: with 15 threads at 1920 x 1080 bands of 90 rows. A tile that is
// this narrow and short reads its rows while the neighbouring columns,
// fetched along with its own, are still in the core's cache, and the many
// tiles let the threads end together; that outweighs the n rows of weights a
// band computes again at its top. Bands keep at least 4n and 32 rows. One
// thread takes the whole picture as one tile.
TileGrid VerticalTiles(std::size_t width, std::int64_t height, std::int64_t n, int threads)
{
    if (threads <= 1 || width == 0 || height == 0)
        return {1, 1, width, height};
    const auto wanted = static_cast<std::int64_t>(8) * threads;
    const std::size_t columns = std::max<std::size_t>(192, (width / static_cast<std::size_t>(wanted) + 15) / 16 * 16);
    const auto strips = static_cast<std::int64_t>((width + columns - 1) / columns);
    const std::int64_t fewestRows = std::max<std::int64_t>(32, 4 * n);
    const std::int64_t bands = std::max<std::int64_t>(1, std::min((wanted + strips - 1) / strips, height / fewestRows));
    const std::int64_t rows = (height + bands - 1) / bands;
    return {strips, (height + rows - 1) / rows, columns, rows};
}

// The pass; with kept, also kept's rows = src's rows, each row (or tile of
// a row band) copied while the pass has it at hand. kept then has src's
// shape and stride (BilateralPassKeepingSource has seen to that).
void Pass(const Filter1D& filter, Image& dst, const Image& src, float sigmaR, Axis axis, Image* kept)
{
    // Whole rows, padding included, as CopyImage copies them.
    const auto rowBytes = static_cast<std::size_t>(src.stride);
    // c = -1 / (2 sigmaR^2). A range sigma of 0 (or one so small that c is not
    // finite) gives every other colour weight 0 and leaves the centre's own
    // weight undefined; its limit is the source itself.
    const float denom = (sigmaR + sigmaR) * sigmaR;
    if (!(denom > 0.0f) || !std::isfinite(-1.0f / denom)) {
        if (kept)
            CopyRows(src.data, src.stride, kept->data, kept->stride, rowBytes, src.height, false);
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
            if (kept)
                std::memcpy(kept->Row(row), src.Row(row), rowBytes);
        });
        return;
    }

    // Vertical: the picture in tiles of whole strips of columns, bands of
    // rows only where the strips alone are too few for the threads. Each
    // tile reads a source row once for all its taps; a band re-reads the n
    // rows on either side of it. A kept copy takes the tile's own part of
    // its rows just before the tile is filtered, the tile at the right end
    // the rest of each row.
    const std::int64_t N = dst.height;
    const TileGrid grid = VerticalTiles(dst.width, N, n, ParallelThreads());
    const float* first = src.FloatRow(0);
    float* out = dst.FloatRow(0);
    ParallelRows(grid.strips * grid.bands, [&](std::int64_t tile) {
        const std::int64_t band = tile / grid.strips, strip = tile % grid.strips;
        const std::int64_t y0 = band * grid.bandRows, y1 = std::min(N, y0 + grid.bandRows);
        const std::size_t x0 = static_cast<std::size_t>(strip) * grid.stripColumns;
        const std::size_t x1 = std::min<std::size_t>(dst.width, x0 + grid.stripColumns);
        if (kept) {
            const std::size_t from = 12 * x0, to = x1 == dst.width ? rowBytes : 12 * x1;
            for (std::int64_t y = y0; y < y1; ++y) {
                const auto row = static_cast<std::uint32_t>(y);
                std::memcpy(kept->Row(row) + from, src.Row(row) + from, to - from);
            }
        }
        k.bilateralVerticalTile(first, src.stride, N, y0, y1, x0, x1, out, dst.stride, w, n, c);
    });
}

} // namespace

void BilateralPass(const Filter1D& filter, Image& dst, const Image& src, float sigmaR, Axis axis)
{
    Pass(filter, dst, src, sigmaR, axis, nullptr);
}

void BilateralPassKeepingSource(const Filter1D& filter, Image& dst, Image& kept, const Image& src, float sigmaR,
                                Axis axis)
{
    kept.Allocate(src.format, src.nChannels, src.width, src.height, nullptr);
    kept.colorTag = src.colorTag;
    dst.ReshapeLike(kept);
    if (!src.data || !kept.data || src.stride != kept.stride || src.format != Image::t_float || src.nChannels != 3) {
        // Nothing to read, or a source laid out otherwise: the copy first,
        // as CopyImage makes it, then the pass from the copy.
        CopyImage(kept, src);
        BilateralPass(filter, dst, kept, sigmaR, axis);
        return;
    }
    Pass(filter, dst, src, sigmaR, axis, &kept);
}

} // namespace Quorvant
