// The centre and surround blurs of a tile in vectors (GaussianPairJob.h).
// One destination sample per lane and several vectors of samples side by
// side, each sample's taps summed in ascending order as the scalar passes sum
// them, so the results are theirs bit for bit. Across a row, one load of the
// source serves both blurs: the narrower window lies inside the wider one,
// and each tap of the wider one is also a tap of the narrower one from
// (wide n - narrow n) on. Windows cut off by the ends of a line take the
// same vectors: across a row the line is padded with +0, down the columns
// only the ring rows inside the picture are summed; the cut sums are then
// divided by the sums of the taps they kept.
#include <algorithm>
#include <cstdint>
#include <cstring>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kernels/gaussian/GaussianPairSimd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "kernels/gaussian/TapRange.h"
#include "kernels/ScalarKernels.h"
#include "kernels/SimdTables.h"

HWY_BEFORE_NAMESPACE();
namespace Quorvant::Simd::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The single-lane target lacks the interleaved loads these kernels use;
// processors without SSE4 take the scalar table.
#if HWY_TARGET != HWY_SCALAR

namespace {

using DF = hn::ScalableTag<float>;
using VF = hn::Vec<DF>;

// Vectors of samples summed side by side: enough independent sums to keep
// the adders busy, few enough to stay in registers.
constexpr int kAcross = 4;
constexpr int kDown = 8;

const float* SourceRow(const GaussianPairJob& job, std::int64_t y)
{
    return reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(job.src) +
                                          static_cast<std::ptrdiff_t>(y) * job.srcStride);
}

float* OutputRow(float* first, std::ptrdiff_t stride, std::int64_t y)
{
    return reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(first) + static_cast<std::ptrdiff_t>(y) * stride);
}

// Channel 0 of samples [from, to) of a row into line[0 .. to - from).
void FillLine(const float* row, std::size_t step, std::int64_t from, std::int64_t to, float* line)
{
    const DF df;
    const auto lanes = static_cast<std::int64_t>(hn::Lanes(df));
    std::int64_t i = from;
    if (step == 1) {
        std::memcpy(line, row + from, static_cast<std::size_t>(to - from) * sizeof(float));
        return;
    }
    if (step == 3)
        for (; i + lanes <= to; i += lanes) {
            VF v0, v1, v2;
            hn::LoadInterleaved3(df, row + 3 * i, v0, v1, v2);
            hn::StoreU(v0, df, line + (i - from));
        }
    for (; i < to; ++i)
        line[i - from] = row[static_cast<std::size_t>(i) * step];
}

// The divisor of each column c in [x0, x0 + count) for a blur across a row
// of width samples: the sum of the taps its window keeps, in ascending
// order, where the window is cut off by an end of the row, else 1 (which
// divides exactly).
void AcrossDivisors(std::int64_t x0, std::int64_t count, std::int64_t width, const GaussianTaps& taps, float* out)
{
    for (std::int64_t c = x0; c < x0 + count; ++c) {
        const TapRange used = UsedTaps(c, taps.n, width);
        float wsum = 1.0f;
        if (c < width && (used.kFirst != 0 || used.kEnd != 2 * taps.n + 1)) {
            wsum = 0.0f;
            for (std::int64_t k = used.kFirst; k < used.kEnd; ++k)
                wsum += taps.weights[k];
        }
        out[c - x0] = wsum;
    }
}

// Where one row's horizontal blurs go, and what they are divided by.
struct AcrossOut {
    float* wide;
    float* narrow;
    const float* wideDivisors;
    const float* narrowDivisors;
};

// G vectors of both horizontal blurs: at[0] is the first sample of the first
// lane's wide window, in a line that holds +0 outside the row. Taps that fall
// outside the row add +0 products, which leave every sum as it is: a sum
// that starts at +0 is never -0. Where a window is cut off (border), the sums
// are divided by the divisors.
template <int G>
HWY_INLINE void AcrossGroup(const float* at, const GaussianTaps& wide, const GaussianTaps& narrow, bool border,
                            const AcrossOut& out, std::int64_t offset)
{
    const DF df;
    const auto lanes = static_cast<std::int64_t>(hn::Lanes(df));
    VF w[G], v[G];
    for (int j = 0; j < G; ++j) {
        w[j] = hn::Zero(df);
        v[j] = hn::Zero(df);
    }
    const std::int64_t d = wide.n - narrow.n;
    std::int64_t k = 0;
    for (; k < d; ++k) {
        const VF t = hn::Set(df, wide.weights[k]);
        for (int j = 0; j < G; ++j)
            w[j] = hn::Add(w[j], hn::Mul(t, hn::LoadU(df, at + k + j * lanes)));
    }
    for (; k <= d + 2 * narrow.n; ++k) {
        const VF t = hn::Set(df, wide.weights[k]);
        const VF u = hn::Set(df, narrow.weights[k - d]);
        for (int j = 0; j < G; ++j) {
            const VF x = hn::LoadU(df, at + k + j * lanes);
            w[j] = hn::Add(w[j], hn::Mul(t, x));
            v[j] = hn::Add(v[j], hn::Mul(u, x));
        }
    }
    for (; k <= 2 * wide.n; ++k) {
        const VF t = hn::Set(df, wide.weights[k]);
        for (int j = 0; j < G; ++j)
            w[j] = hn::Add(w[j], hn::Mul(t, hn::LoadU(df, at + k + j * lanes)));
    }
    if (border)
        for (int j = 0; j < G; ++j) {
            w[j] = hn::Div(w[j], hn::LoadU(df, out.wideDivisors + offset + j * lanes));
            v[j] = hn::Div(v[j], hn::LoadU(df, out.narrowDivisors + offset + j * lanes));
        }
    for (int j = 0; j < G; ++j) {
        hn::StoreU(w[j], df, out.wide + offset + j * lanes);
        hn::StoreU(v[j], df, out.narrow + offset + j * lanes);
    }
}

// Both horizontal blurs of `vectors` whole vectors of samples from x0 on,
// of a row of width samples; line[i] is sample lineFirst + i, +0 outside the
// row. Lanes past the tile's columns compute values no one reads.
void AcrossRow(const float* line, std::int64_t lineFirst, std::int64_t x0, std::int64_t vectors, std::int64_t width,
               const GaussianTaps& wide, const GaussianTaps& narrow, const AcrossOut& out)
{
    const DF df;
    const auto lanes = static_cast<std::int64_t>(hn::Lanes(df));
    const auto border = [&](std::int64_t p, std::int64_t count) { return p < wide.n || p + count > width - wide.n; };
    std::int64_t v = 0;
    for (; v + kAcross <= vectors; v += kAcross) {
        const std::int64_t p = x0 + v * lanes;
        AcrossGroup<kAcross>(line + (p - wide.n - lineFirst), wide, narrow, border(p, kAcross * lanes), out, v * lanes);
    }
    for (; v < vectors; ++v) {
        const std::int64_t p = x0 + v * lanes;
        AcrossGroup<1>(line + (p - wide.n - lineFirst), wide, narrow, border(p, lanes), out, v * lanes);
    }
}

// The rows of a blur's ring: row r of the picture in slot r % rows.
struct Ring {
    const float* first;
    std::int64_t rows;
    std::int64_t stride;
};

// G vectors of the vertical pass from taps [kFirst, kEnd), tap kFirst on the
// ring row in slot `slot`; column 0 of the vectors at ring column x. The
// last vector keeps only its first `last` lanes.
template <int G>
HWY_INLINE void DownGroup(const Ring& ring, std::int64_t slot, std::int64_t x, const float* taps, std::int64_t kFirst,
                          std::int64_t kEnd, bool cut, float wsum, float* out, std::int64_t last)
{
    const DF df;
    const auto lanes = static_cast<std::int64_t>(hn::Lanes(df));
    VF s[G];
    for (int j = 0; j < G; ++j)
        s[j] = hn::Zero(df);
    for (std::int64_t k = kFirst; k < kEnd; ++k) {
        const float* row = ring.first + slot * ring.stride + x;
        const VF t = hn::Set(df, taps[k]);
        for (int j = 0; j < G; ++j)
            s[j] = hn::Add(s[j], hn::Mul(t, hn::LoadU(df, row + j * lanes)));
        if (++slot == ring.rows)
            slot = 0;
    }
    if (cut)
        for (int j = 0; j < G; ++j)
            s[j] = hn::Div(s[j], hn::Set(df, wsum));
    for (int j = 0; j + 1 < G; ++j)
        hn::StoreU(s[j], df, out + j * lanes);
    if (last == lanes)
        hn::StoreU(s[G - 1], df, out + (G - 1) * lanes);
    else
        hn::BlendedStore(s[G - 1], hn::FirstN(df, static_cast<std::size_t>(last)), df, out + (G - 1) * lanes);
}

// The vertical pass of one blur for row y of the tile's columns.
void DownRow(const Ring& ring, std::int64_t height, std::int64_t y, const GaussianTaps& taps, float* out,
             std::int64_t columns)
{
    const DF df;
    const auto lanes = static_cast<std::int64_t>(hn::Lanes(df));
    const TapRange used = UsedTaps(y, taps.n, height);
    const bool cut = used.kFirst != 0 || used.kEnd != 2 * taps.n + 1;
    float wsum = 0.0f;
    for (std::int64_t k = used.kFirst; k < used.kEnd; ++k)
        wsum += taps.weights[k];
    const std::int64_t slot = (y - taps.n + used.kFirst) % ring.rows;
    const std::int64_t vectors = (columns + lanes - 1) / lanes;
    const std::int64_t last = columns - (vectors - 1) * lanes; // lanes of the last vector
    std::int64_t v = 0;
    for (; v + kDown <= vectors; v += kDown)
        DownGroup<kDown>(ring, slot, v * lanes, taps.weights, used.kFirst, used.kEnd, cut, wsum, out + v * lanes,
                         v + kDown == vectors ? last : lanes);
    for (; v < vectors; ++v)
        DownGroup<1>(ring, slot, v * lanes, taps.weights, used.kFirst, used.kEnd, cut, wsum, out + v * lanes,
                     v + 1 == vectors ? last : lanes);
}

} // namespace

void GaussianPairTile(const GaussianPairJob& job, const GaussianTile& tile, float* scratch)
{
    const DF df;
    const auto lanes = static_cast<std::int64_t>(hn::Lanes(df));
    const std::int64_t columns = tile.x1 - tile.x0;
    const GaussianPairScratch s = GaussianPairScratch::For(job, columns);
    const std::int64_t vectors = (columns + lanes - 1) / lanes;
    float* line = scratch;
    float* centreDivisors = scratch + s.lineFloats;
    float* surroundDivisors = centreDivisors + s.ringStride;
    float* centreRing = scratch + s.ringsAt;
    float* surroundRing = centreRing + s.ringRows * s.ringStride;
    const std::int64_t across = std::max(job.centreAcross.n, job.surroundAcross.n);
    const std::int64_t down = std::max(job.centreDown.n, job.surroundDown.n);

    // The line starts `across` samples left of the tile and holds +0 where
    // it lies outside the row; each row fills the rest. A tile that continues
    // finds the line's +0 and the divisors where the tile before it left them.
    const std::int64_t lineFirst = tile.x0 - across;
    const std::int64_t from = std::max<std::int64_t>(0, lineFirst);
    const std::int64_t to = std::min(job.width, lineFirst + s.lineFloats);
    if (!tile.continues) {
        std::memset(line, 0, static_cast<std::size_t>(s.lineFloats) * sizeof(float));
        AcrossDivisors(tile.x0, vectors * lanes, job.width, job.centreAcross, centreDivisors);
        AcrossDivisors(tile.x0, vectors * lanes, job.width, job.surroundAcross, surroundDivisors);
    }
    const bool centreWide = job.centreAcross.n >= job.surroundAcross.n;
    const GaussianTaps& wide = centreWide ? job.centreAcross : job.surroundAcross;
    const GaussianTaps& narrow = centreWide ? job.surroundAcross : job.centreAcross;

    std::int64_t next = FirstAcrossRow(tile, down, job.height); // the next horizontal row to compute
    for (std::int64_t y = tile.y0; y < tile.y1; ++y) {
        for (const std::int64_t need = std::min(job.height, y + down + 1); next < need; ++next) {
            FillLine(SourceRow(job, next), job.pixelStep, from, to, line + (from - lineFirst));
            float* centre = centreRing + (next % s.ringRows) * s.ringStride;
            float* surround = surroundRing + (next % s.ringRows) * s.ringStride;
            const AcrossOut out = centreWide ? AcrossOut{centre, surround, centreDivisors, surroundDivisors}
                                             : AcrossOut{surround, centre, surroundDivisors, centreDivisors};
            AcrossRow(line, lineFirst, tile.x0, vectors, job.width, wide, narrow, out);
        }
        DownRow({centreRing, s.ringRows, s.ringStride}, job.height, y, job.centreDown,
                OutputRow(job.centre, job.centreStride, y) + tile.x0, columns);
        DownRow({surroundRing, s.ringRows, s.ringStride}, job.height, y, job.surroundDown,
                OutputRow(job.surround, job.surroundStride, y) + tile.x0, columns);
    }
}

#endif

bool FillGaussianPair(KernelTable& table)
{
#if HWY_TARGET == HWY_SCALAR
    (void)table;
    return false;
#else
    table.gaussianPairTile = &GaussianPairTile;
    return true;
#endif
}

} // namespace Quorvant::Simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace Quorvant::Simd {

HWY_EXPORT(FillGaussianPair);

QUORVANT_SIMD_FILL_ROWS(FillGaussianPairRows, FillGaussianPair)

} // namespace Quorvant::Simd
#endif
