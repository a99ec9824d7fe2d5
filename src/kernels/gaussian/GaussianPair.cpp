#include "kernels/gaussian/GaussianPair.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "image/Image.h"
#include "kernels/gaussian/Filter1D.h"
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
// Each strip is cut into bands of this many rows, handed out in runs
// (RowSpread::runs): a thread that goes on to the band below its last one
// keeps its rings and computes no horizontal row twice, so the bands can be
// short, and the threads that finish first take over the rest of the others'
// runs band by band.
constexpr std::int64_t kBandRows = 8;

// The scratch slice a thread uses in one sweep, and the tile it last swept
// there: a thread takes a slice of its own the first time it meets a sweep.
struct SweepSlice {
    std::uint64_t sweep = 0;
    std::int64_t slice = 0;
    std::int64_t lastTile = -1;
};
// In the static TLS block (initial-exec), not allocated on first use: the
// leak checker of the sanitizer builds misreads a dynamically allocated block
// of this library's thread data at exit and stops with a fatal error.
thread_local SweepSlice t_slice [[gnu::tls_model("initial-exec")]];
std::atomic<std::uint64_t> g_sweeps{0};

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
    const std::int64_t bands = (height + kBandRows - 1) / kBandRows;
    const std::int64_t tiles = strips * bands;

    // One slice of scratch a thread, each starting on 64 bytes. A loop runs
    // on at most ParallelThreads() threads; should the count rise between
    // here and the loop, the threads beyond it sweep in scratch of their own.
    const auto slices = static_cast<std::int64_t>(ParallelThreads());
    const std::size_t slice = GaussianPairScratch::For(job, columns).floats;
    // Never shrunk: a sweep on fewer threads between two on more would
    // otherwise clear megabytes of scratch again each time it grows back.
    const std::size_t floats = static_cast<std::size_t>(slices) * slice + 16;
    if (scratch.size() < floats)
        scratch.resize(floats);
    float* first = scratch.data();
    while (reinterpret_cast<std::uintptr_t>(first) % 64 != 0)
        ++first;

    const KernelTable& k = Kernels();
    const std::uint64_t sweep = g_sweeps.fetch_add(1) + 1;
    std::atomic<std::int64_t> slicesTaken{0};
    ParallelRows(
        0, tiles,
        [&](std::int64_t i) {
            SweepSlice& mine = t_slice;
            if (mine.sweep != sweep)
                mine = {sweep, slicesTaken.fetch_add(1), -1};
            const std::int64_t band = i % bands;
            const std::int64_t strip = i / bands;
            GaussianTile tile{strip * columns, std::min(width, (strip + 1) * columns), band * kBandRows,
                              std::min(height, (band + 1) * kBandRows)};
            if (mine.slice >= slices) {
                std::vector<float> own(slice);
                k.gaussianPairTile(job, tile, own.data());
                return;
            }
            tile.continues = band != 0 && mine.lastTile == i - 1;
            k.gaussianPairTile(job, tile, first + static_cast<std::size_t>(mine.slice) * slice);
            mine.lastTile = i;
        },
        RowSpread::runs);
}

} // namespace Quorvant
