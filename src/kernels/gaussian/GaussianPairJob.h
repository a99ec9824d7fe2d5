#pragma once
// The centre and surround blurs of the edge stages as one job: two Gaussian
// blurs of channel 0 of one picture, each a horizontal pass followed by a
// vertical one, computed tile by tile. A tile's horizontal rows go through a
// ring of rows in scratch and leave it as vertical results, so the picture is
// read once for both blurs and no intermediate picture is written.
//
// Every output sample is the one the separate passes give (the Gaussian row
// kernels of KernelTable): the horizontal pass with the taps for the row
// length, then the vertical pass with the taps for the column length, each
// sample's taps summed in ascending order, the window cut off and
// renormalised at the ends of its line.
#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace Quorvant {

// 2n + 1 taps, the centre at weights[n].
struct GaussianTaps {
    const float* weights;
    std::int64_t n;
};

struct GaussianPairJob {
    const float* src;         // channel 0 of pixels pixelStep floats apart
    std::ptrdiff_t srcStride; // bytes
    std::size_t pixelStep;
    std::int64_t width;
    std::int64_t height;
    float* centre; // width x height, 1 float a sample
    std::ptrdiff_t centreStride;
    float* surround;
    std::ptrdiff_t surroundStride;
    GaussianTaps centreAcross; // taps along the rows (for length width)
    GaussianTaps centreDown;   // taps along the columns (for length height)
    GaussianTaps surroundAcross;
    GaussianTaps surroundDown;
};

// Columns [x0, x1) of rows [y0, y1) of both outputs; never empty.
// continues: the scratch last served the tile of the same job and columns
// whose rows end at y0, and the sweep goes on from there: the horizontal rows
// still in its rings are not computed again.
struct GaussianTile {
    std::int64_t x0, x1, y0, y1;
    bool continues = false;
};

// The first horizontal row a tile computes: the first its vertical taps reach,
// or the first past those the tile before it left in the rings.
inline std::int64_t FirstAcrossRow(const GaussianTile& tile, std::int64_t reach, std::int64_t height)
{
    return tile.continues ? std::min(height, tile.y0 + reach) : std::max<std::int64_t>(0, tile.y0 - reach);
}

// How a tile of `columns` columns uses its scratch: a line of the source's
// channel 0 with the horizontal taps' reach on either side (the vector
// kernels fill whole vectors, so the tile's columns are rounded up to 16), a
// divisor a column for each blur, then a ring of horizontal rows for each
// blur, enough rows for the vertical taps' window.
struct GaussianPairScratch {
    std::int64_t lineFloats;
    std::int64_t ringRows;
    std::int64_t ringStride; // floats from one ring row to the next: the columns rounded up to 16
    std::int64_t ringsAt;    // where the centre ring starts; the surround ring follows it
    std::size_t floats;      // in all, a multiple of 16

    static GaussianPairScratch For(const GaussianPairJob& job, std::int64_t columns)
    {
        const std::int64_t across = std::max(job.centreAcross.n, job.surroundAcross.n);
        const std::int64_t down = std::max(job.centreDown.n, job.surroundDown.n);
        GaussianPairScratch s{};
        s.ringStride = (columns + 15) / 16 * 16;
        s.lineFloats = (s.ringStride + 2 * across + 15) / 16 * 16;
        s.ringRows = std::min(2 * down + 1, job.height);
        s.ringsAt = s.lineFloats + 2 * s.ringStride;
        s.floats = static_cast<std::size_t>(s.ringsAt + 2 * s.ringRows * s.ringStride);
        return s;
    }
};

} // namespace Quorvant
