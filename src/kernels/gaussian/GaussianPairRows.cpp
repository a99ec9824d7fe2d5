// The scalar centre and surround blurs of one tile: each horizontal row the
// tile needs goes into the ring once, by the scalar formula of the
// horizontal pass; each output row is summed from the ring as the scalar
// vertical pass sums it.
#include "kernels/gaussian/GaussianSamples.h"
#include "kernels/ScalarKernels.h"

namespace Quorvant::Scalar {

namespace {

const float* SourceRow(const GaussianPairJob& job, std::int64_t y)
{
    return reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(job.src) +
                                          static_cast<std::ptrdiff_t>(y) * job.srcStride);
}

float* OutputRow(float* first, std::ptrdiff_t stride, std::int64_t y)
{
    return reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(first) + static_cast<std::ptrdiff_t>(y) * stride);
}

// Vertical pass of one blur for row y of the tile's columns, from its ring,
// as GaussianVerticalRow sums it.
void VerticalRow(const float* ring, const GaussianPairScratch& s, std::int64_t height, std::int64_t y,
                 const GaussianTaps& taps, float* out, std::int64_t columns)
{
    const auto rowAt = [&](std::int64_t i) { return ring + (i % s.ringRows) * s.ringStride; };
    GaussianDownRow(rowAt, 1, y, height, taps.weights, taps.n, out, static_cast<std::size_t>(columns));
}

} // namespace

void GaussianPairTile(const GaussianPairJob& job, const GaussianTile& tile, float* scratch)
{
    const std::int64_t columns = tile.x1 - tile.x0;
    const GaussianPairScratch s = GaussianPairScratch::For(job, columns);
    float* centreRing = scratch + s.ringsAt;
    float* surroundRing = centreRing + s.ringRows * s.ringStride;
    const std::int64_t reach = std::max(job.centreDown.n, job.surroundDown.n);
    const auto step = static_cast<std::int64_t>(job.pixelStep);

    std::int64_t next = FirstAcrossRow(tile, reach, job.height); // the next horizontal row to compute
    for (std::int64_t y = tile.y0; y < tile.y1; ++y) {
        for (const std::int64_t need = std::min(job.height, y + reach + 1); next < need; ++next) {
            const float* in = SourceRow(job, next);
            const auto at = [&](std::int64_t i) { return in[i * step]; };
            float* c = centreRing + (next % s.ringRows) * s.ringStride;
            float* u = surroundRing + (next % s.ringRows) * s.ringStride;
            for (std::int64_t x = tile.x0; x < tile.x1; ++x) {
                c[x - tile.x0] = GaussianSample(at, x, job.width, job.centreAcross.weights, job.centreAcross.n);
                u[x - tile.x0] = GaussianSample(at, x, job.width, job.surroundAcross.weights, job.surroundAcross.n);
            }
        }
        VerticalRow(centreRing, s, job.height, y, job.centreDown, OutputRow(job.centre, job.centreStride, y) + tile.x0,
                    columns);
        VerticalRow(surroundRing, s, job.height, y, job.surroundDown,
                    OutputRow(job.surround, job.surroundStride, y) + tile.x0, columns);
    }
}

} // namespace Quorvant::Scalar
