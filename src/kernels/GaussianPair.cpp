#include "kernels/GaussianPair.h"

#include <algorithm>
#include <cstdint>

#include "image/Image.h"
#include "kernels/Filter1D.h"
#include "kernels/KernelTable.h"
#include "platform/ParallelFor.h"
#include "platform/ThreadPool.h"

namespace Quorvant {

namespace {

// Tiles are strips of this many columns (the last one narrower): the rings of
// a strip stay in the core's cache, and a strip's horizontal rows cost
// nothing extra, since a tile computes only its own columns.
constexpr std::int64_t kTileColumns = 128;
// Several threads also split the rows into bands, for about this many tiles
// a thread; each band recomputes the horizontal rows its vertical taps reach
// above and below it, so bands stay several times taller than that reach.
constexpr std::int64_t kTilesPerThread = 4;
constexpr std::int64_t kFewestBandRows = 32;

GaussianTaps Taps(const Filter1D& filter, std::int64_t length, std::vector<float>& wide)
{
    const Filter1D::Taps taps = filter.TapsFor(static_cast<std::uint64_t>(length), wide);
    return {taps.weights, taps.n};
}

float* FloatData(Image& image) { return reinterpret_cast<float*>(image.data); }

} // namespace

void BlurCentreSurround(const Image& src, const Filter1D& centreFilter, const Filter1D& surroundFilter, Image& centre,
                        Image& surround, std::vector<float>& scratch)
{
    const std::int64_t width = src.width;
    const std::int64_t height = src.height;
    if (width == 0 || height == 0)
        return;
    // Taps beyond the kept ones come from these; empty for every usual sigma.
    std::vector<float> wide[4];
    GaussianPairJob job{};
    job.src = src.FloatRow(0);
    job.srcStride = src.stride;
    job.pixelStep = src.nChannels;
    job.width = width;
    job.height = height;
    job.centre = FloatData(centre);
    job.centreStride = centre.stride;
    job.surround = FloatData(surround);
    job.surroundStride = surround.stride;
    job.centreAcross = Taps(centreFilter, width, wide[0]);
    job.centreDown = Taps(centreFilter, height, wide[1]);
    job.surroundAcross = Taps(surroundFilter, width, wide[2]);
    job.surroundDown = Taps(surroundFilter, height, wide[3]);

    const std::int64_t strips = (width + kTileColumns - 1) / kTileColumns;
    const std::int64_t threads = ParallelThreads();
    std::int64_t bands = 1;
    if (threads > 1) {
        const std::int64_t reach = std::max(job.centreDown.n, job.surroundDown.n);
        const std::int64_t most = std::max<std::int64_t>(1, height / std::max(kFewestBandRows, 4 * reach));
        bands = std::clamp((kTilesPerThread * threads + strips - 1) / strips, std::int64_t{1}, most);
    }
    const std::int64_t bandRows = (height + bands - 1) / bands;
    bands = (height + bandRows - 1) / bandRows;
    const std::int64_t tiles = strips * bands;

    // One slice of scratch a tile, each starting on 64 bytes.
    const std::size_t slice = GaussianPairScratch::For(job, std::min(width, kTileColumns)).floats;
    scratch.resize(static_cast<std::size_t>(tiles) * slice + 16);
    float* first = scratch.data();
    while (reinterpret_cast<std::uintptr_t>(first) % 64 != 0)
        ++first;

    const KernelTable& k = Kernels();
    ParallelRows(tiles, [&](std::int64_t i) {
        const std::int64_t band = i / strips;
        const std::int64_t strip = i % strips;
        const GaussianTile tile{strip * kTileColumns, std::min(width, (strip + 1) * kTileColumns), band * bandRows,
                                std::min(height, (band + 1) * bandRows)};
        k.gaussianPairTile(job, tile, first + static_cast<std::size_t>(i) * slice);
    });
}

} // namespace Quorvant
