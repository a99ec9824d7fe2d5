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

// A tile's rings are meant to stay in the core's own cache: tiles are as
// wide as the picture unless the rings of a wider kernel would outgrow this
// many bytes, then strips of equal width. Tiles read the source row by row,
// and whole rows are what the processor streams from memory best.
constexpr std::int64_t kRingBytes = 256 * 1024;
constexpr std::int64_t kFewestTileColumns = 256;
// Several threads split the rows into bands, about one tile a thread: each
// band recomputes the horizontal rows its vertical taps reach above and
// below it, so bands stay several times taller than that reach.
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

    const std::int64_t reach = std::max(job.centreDown.n, job.surroundDown.n);
    const std::int64_t ringRows = std::min(2 * reach + 1, height);
    const std::int64_t widest = std::max(kFewestTileColumns, kRingBytes / (2 * ringRows * std::int64_t{sizeof(float)}));
    std::int64_t strips = (width + widest - 1) / widest;
    const std::int64_t columns = (width + strips - 1) / strips;
    strips = (width + columns - 1) / columns;
    const std::int64_t threads = ParallelThreads();
    std::int64_t bands = 1;
    if (threads > strips) {
        const std::int64_t most = std::max<std::int64_t>(1, height / std::max(kFewestBandRows, 4 * reach));
        bands = std::min((threads + strips - 1) / strips, most);
    }
    const std::int64_t bandRows = (height + bands - 1) / bands;
    bands = (height + bandRows - 1) / bandRows;
    const std::int64_t tiles = strips * bands;

    // One slice of scratch a tile, each starting on 64 bytes.
    const std::size_t slice = GaussianPairScratch::For(job, columns).floats;
    scratch.resize(static_cast<std::size_t>(tiles) * slice + 16);
    float* first = scratch.data();
    while (reinterpret_cast<std::uintptr_t>(first) % 64 != 0)
        ++first;

    const KernelTable& k = Kernels();
    ParallelRows(tiles, [&](std::int64_t i) {
        const std::int64_t band = i / strips;
        const std::int64_t strip = i % strips;
        const GaussianTile tile{strip * columns, std::min(width, (strip + 1) * columns), band * bandRows,
                                std::min(height, (band + 1) * bandRows)};
        k.gaussianPairTile(job, tile, first + static_cast<std::size_t>(i) * slice);
    });
}

} // namespace Quorvant
