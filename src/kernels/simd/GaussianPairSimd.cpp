// The centre and surround blurs of a tile in vectors (GaussianPairJob.h).
// One destination sample per lane and several vectors of samples side by
// side, each sample's taps summed in ascending order as the scalar passes sum
// them, so the results are theirs bit for bit. Across a row, one load of the
// source serves both blurs: the narrower window lies inside the wider one,
// and each tap of the wider one is also a tap of the narrower one from
// (wide n - narrow n) on. Samples whose window is cut off by the ends of a
// line, and the last samples of a tile that fill no whole vector, take the
// scalar formula.
#include <algorithm>
#include <cstdint>
#include <cstring>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kernels/simd/GaussianPairSimd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include "kernels/GaussianSamples.h"
#include "kernels/ScalarKernels.h"
#include "kernels/simd/SimdTables.h"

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
// Source rows asked for this many rows ahead of the one being read.
constexpr std::int64_t kPrefetchRows = 2;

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

// Asks for the cache lines of samples [from, to) of a row: a tile reads a
// short piece of each row, too short for the processor to see the stream.
void PrefetchLine(const float* row, std::size_t step, std::int64_t from, std::int64_t to)
{
    const float* first = row + static_cast<std::size_t>(from) * step;
    const float* end = row + static_cast<std::size_t>(to) * step;
    for (const float* p = first; p < end; p += 16)
        hwy::Prefetch(p);
    hwy::Prefetch(end - 1);
}

// G vectors of both horizontal blurs: at[0] is the first sample of the first
// lane's wide window.
template <int G>
HWY_INLINE void AcrossGroup(const float* at, const GaussianTaps& wide, const GaussianTaps& narrow, float* wideOut,
                            float* narrowOut)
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
    for (int j = 0; j < G; ++j) {
        hn::StoreU(w[j], df, wideOut + j * lanes);
        hn::StoreU(v[j], df, narrowOut + j * lanes);
    }
}

// Both horizontal blurs of samples [x0, x1) of a row of width samples into
// outA[p - x0] and outB[p - x0]; line[i] is sample lineFirst + i for every
// sample of the row the taps reach.
void AcrossRow(const float* line, std::int64_t lineFirst, std::int64_t x0, std::int64_t x1, std::int64_t width,
               const GaussianTaps& a, const GaussianTaps& b, float* outA, float* outB)
{
    const DF df;
    const auto lanes = static_cast<std::int64_t>(hn::Lanes(df));
    const bool aWide = a.n >= b.n;
    const GaussianTaps& wide = aWide ? a : b;
    const GaussianTaps& narrow = aWide ? b : a;
    float* wideOut = aWide ? outA : outB;
    float* narrowOut = aWide ? outB : outA;
    const auto at = [&](std::int64_t i) { return line[i - lineFirst]; };
    const auto scalar = [&](std::int64_t p) {
        outA[p - x0] = GaussianSample(at, p, width, a.weights, a.n);
        outB[p - x0] = GaussianSample(at, p, width, b.weights, b.n);
    };

    // Samples whose wide window lies inside the row: [lo, hi).
    const std::int64_t lo = std::max(x0, wide.n);
    const std::int64_t hi = std::min(x1, width - wide.n);
    std::int64_t p = x0;
    for (const std::int64_t end = std::min(lo, x1); p < end; ++p)
        scalar(p);
    if (lo < hi) {
        for (; p + kAcross * lanes <= hi; p += kAcross * lanes)
            AcrossGroup<kAcross>(line + (p - wide.n - lineFirst), wide, narrow, wideOut + (p - x0),
                                 narrowOut + (p - x0));
        for (; p + lanes <= hi; p += lanes)
            AcrossGroup<1>(line + (p - wide.n - lineFirst), wide, narrow, wideOut + (p - x0), narrowOut + (p - x0));
    }
    for (; p < x1; ++p)
        scalar(p);
}

// The rows of a blur's ring: row r of the picture in slot r % rows.
struct Ring {
    const float* first;
    std::int64_t rows;
    std::int64_t stride;
};

// G vectors of the vertical pass from taps [kFirst, kEnd), tap kFirst on the
// ring row in slot `slot`; column 0 of the vectors at ring column x.
template <int G>
HWY_INLINE void DownGroup(const Ring& ring, std::int64_t slot, std::int64_t x, const float* taps, std::int64_t kFirst,
                          std::int64_t kEnd, bool cut, float wsum, float* out)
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
    for (int j = 0; j < G; ++j)
        hn::StoreU(s[j], df, out + j * lanes);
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
    std::int64_t x = 0;
    for (; x + kDown * lanes <= columns; x += kDown * lanes)
        DownGroup<kDown>(ring, slot, x, taps.weights, used.kFirst, used.kEnd, cut, wsum, out + x);
    for (; x + lanes <= columns; x += lanes)
        DownGroup<1>(ring, slot, x, taps.weights, used.kFirst, used.kEnd, cut, wsum, out + x);
    for (; x < columns; ++x) {
        const auto at = [&](std::int64_t r) { return ring.first[(r % ring.rows) * ring.stride + x]; };
        out[x] = GaussianSample(at, y, height, taps.weights, taps.n);
    }
}

} // namespace

void GaussianPairTile(const GaussianPairJob& job, const GaussianTile& tile, float* scratch)
{
    const std::int64_t columns = tile.x1 - tile.x0;
    const GaussianPairScratch s = GaussianPairScratch::For(job, columns);
    float* line = scratch;
    float* centreRing = scratch + s.lineFloats;
    float* surroundRing = centreRing + s.ringRows * s.ringStride;
    const std::int64_t across = std::max(job.centreAcross.n, job.surroundAcross.n);
    const std::int64_t down = std::max(job.centreDown.n, job.surroundDown.n);
    // The line starts `across` samples left of the tile; only samples of the
    // row are filled.
    const std::int64_t lineFirst = tile.x0 - across;
    const std::int64_t from = std::max<std::int64_t>(0, lineFirst);
    const std::int64_t to = std::min(job.width, tile.x1 + across);

    std::int64_t next = std::max<std::int64_t>(0, tile.y0 - down); // the next horizontal row to compute
    for (std::int64_t y = tile.y0; y < tile.y1; ++y) {
        for (const std::int64_t need = std::min(job.height, y + down + 1); next < need; ++next) {
            if (next + kPrefetchRows < job.height)
                PrefetchLine(SourceRow(job, next + kPrefetchRows), job.pixelStep, from, to);
            FillLine(SourceRow(job, next), job.pixelStep, from, to, line + (from - lineFirst));
            const std::int64_t slot = next % s.ringRows;
            AcrossRow(line, lineFirst, tile.x0, tile.x1, job.width, job.centreAcross, job.surroundAcross,
                      centreRing + slot * s.ringStride, surroundRing + slot * s.ringStride);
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

bool FillGaussianPairRows(KernelTable& table, std::size_t target)
{
    const auto fill = HWY_DISPATCH_TABLE(FillGaussianPair)[target];
    return fill != nullptr && fill(table);
}

} // namespace Quorvant::Simd
#endif
