// The warp field and the warp in vectors, bit for bit the scalar rows of
// WarpRows.cpp: the same operations in the same order, no fused
// multiply-add.
//
// The warp takes a block of pixels at a time: positions, clamps, floors and
// fractions in lanes, one pixel a lane. When every position of the block
// lies within one pixel of its own (the displacement of the usual, small
// strengths), the four taps of every sample are the rows above, at and below
// and the columns left, at and right of it: the block works on the
// interleaved samples themselves, each lane one sample of the output, its
// taps chosen from nine unaligned loads of the three source rows and its
// pixel's fractions spread to its samples by a lane permutation. Any other
// block (large strengths, the first block of a row) fetches its taps lane by
// lane. Pixels no whole block covers, and pictures too large for 32-bit
// indices or exact float coordinates, take the scalar pixel of WarpPixel.h.
//
// A source with edges has each tap's lightness darkened by its edge value
// before the blend, as the scalar pixel does: in a near block the edge
// values of each pixel's four taps are chosen in pixel lanes from nine loads
// of the three edge rows, spread to the samples like the fractions, and
// applied to the lightness samples only; a block fetched lane by lane
// merges its lightness taps as it fetches them.
#include <cstdint>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kernels/warp/WarpRowsSimd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "kernels/warp/WarpPixel.h"
#include "kernels/SimdTables.h"

HWY_BEFORE_NAMESPACE();
namespace Quorvant::Simd::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The single-lane target gains nothing here; processors without SSE4 take
// the scalar table.
#if HWY_TARGET != HWY_SCALAR

namespace {

using DF = hn::ScalableTag<float>;
using DI = hn::RebindToSigned<DF>;
using VF = hn::Vec<DF>;
using VI = hn::Vec<DI>;
using Spread = decltype(hn::IndicesFromVec(DF(), hn::Zero(DI())));

// Coordinates up to 2^24 are exact in a float, as lane positions and as
// differences of floors.
constexpr std::uint64_t kExactCoordinates = std::uint64_t{1} << 24;

// (1 - fy) * ((1 - fx) * p00 + fx * p10) + fy * ((1 - fx) * p01 + fx * p11), as
// the scalar pixel has it.
HWY_INLINE VF Bilinear(VF fx, VF fy, VF p00, VF p10, VF p01, VF p11)
{
    const DF df;
    const VF one = hn::Set(df, 1.0f);
    const VF gx = hn::Sub(one, fx);
    const VF top = hn::Add(hn::Mul(gx, p00), hn::Mul(fx, p10));
    const VF bottom = hn::Add(hn::Mul(gx, p01), hn::Mul(fx, p11));
    return hn::Add(hn::Mul(hn::Sub(one, fy), top), hn::Mul(fy, bottom));
}

// A position pushed by strength times its field, clamped to 0 .. most as the
// scalar pixel clamps it (NaN giving 0).
HWY_INLINE VF Clamped(VF at, VF strength, VF g, VF most)
{
    const DF df;
    const VF zero = hn::Zero(df);
    VF s = hn::Add(at, hn::Mul(strength, g));
    s = hn::IfThenElse(hn::Gt(s, zero), s, zero);
    return hn::IfThenElse(hn::Lt(s, most), s, most);
}

const float* RowOf(const float* first, std::ptrdiff_t stride, std::int64_t row)
{
    return reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(first) +
                                          static_cast<std::ptrdiff_t>(row) * stride);
}

// Whether lane indices reach every sample of a picture of rows of stride
// bytes (a whole number of floats) and rowFloats floats.
bool FitsIndices(std::ptrdiff_t stride, std::int64_t last, std::uint64_t rowFloats)
{
    const std::uint64_t magnitude =
        stride < 0 ? static_cast<std::uint64_t>(-stride) : static_cast<std::uint64_t>(stride);
    const std::uint64_t span = magnitude / sizeof(float) * static_cast<std::uint64_t>(last) + rowFloats;
    return stride % static_cast<std::ptrdiff_t>(sizeof(float)) == 0 && span < (std::uint64_t{1} << 31);
}

// What a row of the warp needs besides the block's own positions.
struct RowPlan {
    // The source rows above, at and below the output row, repeated at the
    // top and bottom of the picture: a block of positions within one pixel
    // of their own never takes a repeated row, so repeating stands in for
    // the neighbour offsets the scalar pixel sets to 0 there.
    const float* up;
    const float* mid;
    const float* low;
    // The same rows of the edge image, when the source has one.
    const float* edgeUp;
    const float* edgeMid;
    const float* edgeLow;
    // The loads lane by lane: the row stride in floats and the offset of the
    // lower neighbour; gather is false when the picture does not fit 32-bit
    // indices.
    bool gather;
    std::int32_t strideFloats;
    std::int32_t downFloats;
    std::int32_t edgeStrideFloats;
    std::int32_t edgeDownFloats;
};

RowPlan PlanRow(const WarpSource& source, std::uint32_t y)
{
    RowPlan plan{};
    const std::int64_t last = static_cast<std::int64_t>(source.height) - 1;
    const std::int64_t row = y;
    const std::int64_t above = row > 0 ? row - 1 : 0;
    const std::int64_t below = row < last ? row + 1 : last;
    plan.up = RowOf(source.pixels, source.stride, above);
    plan.mid = RowOf(source.pixels, source.stride, row);
    plan.low = RowOf(source.pixels, source.stride, below);
    plan.gather = FitsIndices(source.stride, last, 3 * std::uint64_t{source.width});
    if (source.edges) {
        plan.edgeUp = RowOf(source.edges, source.edgeStride, above);
        plan.edgeMid = RowOf(source.edges, source.edgeStride, row);
        plan.edgeLow = RowOf(source.edges, source.edgeStride, below);
        plan.gather = plan.gather && FitsIndices(source.edgeStride, last, source.width);
    }
    if (plan.gather) {
        constexpr auto kFloat = static_cast<std::ptrdiff_t>(sizeof(float));
        plan.strideFloats = static_cast<std::int32_t>(source.stride / kFloat);
        plan.downFloats = source.height > 1 ? plan.strideFloats : 0;
        plan.edgeStrideFloats = static_cast<std::int32_t>(source.edgeStride / kFloat);
        plan.edgeDownFloats = source.height > 1 ? plan.edgeStrideFloats : 0;
    }
    return plan;
}

// The left and right taps p0, p1 of samples [at, at + lanes) of the source
// rows, the row and the taps chosen per lane: the row above where up, else
// the one below; (at - 3, at) where left, else (at, at + 3).
HWY_INLINE void RowTaps(const float* above, const float* below, std::size_t at, hn::Mask<DF> up, hn::Mask<DF> left,
                        VF& p0, VF& p1)
{
    const DF df;
    const VF l = hn::IfThenElse(up, hn::LoadU(df, above + at - 3), hn::LoadU(df, below + at - 3));
    const VF c = hn::IfThenElse(up, hn::LoadU(df, above + at), hn::LoadU(df, below + at));
    const VF r = hn::IfThenElse(up, hn::LoadU(df, above + at + 3), hn::LoadU(df, below + at + 3));
    p0 = hn::IfThenElse(left, l, c);
    p1 = hn::IfThenElse(left, c, r);
}

// The lightness lanes of a tap darkened by their edge values (spread to the
// samples), as MergedLightness has it; the other lanes as they are.
HWY_INLINE VF MergedTap(VF tap, VF edge, hn::Mask<DF> lightness)
{
    const DF df;
    const VF product = hn::Mul(edge, tap);
    return hn::IfThenElse(lightness, hn::Mul(product, hn::Set(df, 0.01f)), tap);
}

// The edge values of the four taps of each pixel of a near block, in pixel
// lanes: 00 and 10 of the upper tap row, 01 and 11 of the lower one.
struct EdgeTaps {
    VF e00, e10, e01, e11;
};

HWY_INLINE EdgeTaps NearEdges(const RowPlan& plan, std::size_t x, VF dx, VF dy)
{
    const DF df;
    const VF zero = hn::Zero(df);
    const auto up = hn::Lt(dy, zero);
    const auto left = hn::Lt(dx, zero);
    const VF tl = hn::IfThenElse(up, hn::LoadU(df, plan.edgeUp + x - 1), hn::LoadU(df, plan.edgeMid + x - 1));
    const VF tc = hn::IfThenElse(up, hn::LoadU(df, plan.edgeUp + x), hn::LoadU(df, plan.edgeMid + x));
    const VF tr = hn::IfThenElse(up, hn::LoadU(df, plan.edgeUp + x + 1), hn::LoadU(df, plan.edgeMid + x + 1));
    const VF bl = hn::IfThenElse(up, hn::LoadU(df, plan.edgeMid + x - 1), hn::LoadU(df, plan.edgeLow + x - 1));
    const VF bc = hn::IfThenElse(up, hn::LoadU(df, plan.edgeMid + x), hn::LoadU(df, plan.edgeLow + x));
    const VF br = hn::IfThenElse(up, hn::LoadU(df, plan.edgeMid + x + 1), hn::LoadU(df, plan.edgeLow + x + 1));
    return {hn::IfThenElse(left, tl, tc), hn::IfThenElse(left, tc, tr), hn::IfThenElse(left, bl, bc),
            hn::IfThenElse(left, bc, br)};
}

// The lanes of the samples whose pixel's offset d (-1 or 0) is -1: its sign
// bit, spread to the samples and widened to the whole lane.
HWY_INLINE hn::Mask<DF> Behind(VF d, Spread spread)
{
    const DF df;
    const DI di;
    return hn::RebindMask(df, hn::MaskFromVec(hn::ShiftRight<31>(hn::BitCast(di, hn::TableLookupLanes(d, spread)))));
}

// Output samples [at, at + lanes) of a block whose every position lies
// within one pixel of its own (offsets dx, dy of -1 or 0) and whose columns
// x - 1 .. x + lanes exist: the upper taps come from row y - 1 where dy is
// -1, else from row y, the lower ones from the row after. With kMerge the
// lightness lanes (light) of the taps are merged with the edges first.
template <bool kMerge>
HWY_INLINE void NearSamples(const RowPlan& plan, float* out, std::size_t at, VF fx, VF fy, VF dx, VF dy, Spread spread,
                            const EdgeTaps& edges, hn::Mask<DF> light)
{
    const DF df;
    const VF one = hn::Set(df, 1.0f);
    const auto up = Behind(dy, spread);
    const auto left = Behind(dx, spread);
    const VF sfx = hn::TableLookupLanes(fx, spread);
    const VF gx = hn::Sub(one, sfx);
    VF t0, t1, b0, b1;
    RowTaps(plan.up, plan.mid, at, up, left, t0, t1);
    RowTaps(plan.mid, plan.low, at, up, left, b0, b1);
    if constexpr (kMerge) {
        t0 = MergedTap(t0, hn::TableLookupLanes(edges.e00, spread), light);
        t1 = MergedTap(t1, hn::TableLookupLanes(edges.e10, spread), light);
        b0 = MergedTap(b0, hn::TableLookupLanes(edges.e01, spread), light);
        b1 = MergedTap(b1, hn::TableLookupLanes(edges.e11, spread), light);
    }
    const VF top = hn::Add(hn::Mul(gx, t0), hn::Mul(sfx, t1));
    const VF bottom = hn::Add(hn::Mul(gx, b0), hn::Mul(sfx, b1));
    const VF sfy = hn::TableLookupLanes(fy, spread);
    hn::StoreU(hn::Add(hn::Mul(hn::Sub(one, sfy), top), hn::Mul(sfy, bottom)), df, out + at);
}

// The lanes of the output vectors of a block: spread[k] sends each pixel's
// lane to the samples vector k holds, light[k] marks its lightness samples.
struct BlockLanes {
    Spread spread[3];
    hn::Mask<DF> light[3];
};

// The three output vectors of such a block at pixel x: vector k holds
// samples k * lanes .. (k + 1) * lanes - 1 of the block.
template <bool kMerge>
HWY_INLINE void NearBlock(const RowPlan& plan, float* out, std::size_t x, VF fx, VF fy, VF dx, VF dy,
                          const BlockLanes& lanesOf)
{
    const DF df;
    const std::size_t lanes = hn::Lanes(df);
    EdgeTaps edges{};
    if constexpr (kMerge)
        edges = NearEdges(plan, x, dx, dy);
    NearSamples<kMerge>(plan, out, 3 * x, fx, fy, dx, dy, lanesOf.spread[0], edges, lanesOf.light[0]);
    NearSamples<kMerge>(plan, out, 3 * x + lanes, fx, fy, dx, dy, lanesOf.spread[1], edges, lanesOf.light[1]);
    NearSamples<kMerge>(plan, out, 3 * x + 2 * lanes, fx, fy, dx, dy, lanesOf.spread[2], edges, lanesOf.light[2]);
}

// Block [x, x + lanes) from taps fetched lane by lane, for positions
// anywhere. (The processors' gather instructions were measured slower here
// than these loads.)
template <bool kMerge>
HWY_INLINE void GatherBlock(const RowPlan& plan, const WarpSource& source, float* out, std::size_t x, VF fx0, VF fy0,
                            VF fx, VF fy)
{
    const DF df;
    const DI di;
    constexpr std::size_t kMaxLanes = HWY_MAX_BYTES / sizeof(float);
    const std::size_t lanes = hn::Lanes(df);
    const VI ix = hn::ConvertTo(di, fx0);
    const VI iy = hn::ConvertTo(di, fy0);
    const VI i00 = hn::Add(hn::Mul(iy, hn::Set(di, plan.strideFloats)), hn::Mul(ix, hn::Set(di, 3)));
    alignas(64) std::int32_t index[kMaxLanes];
    hn::Store(i00, di, index);
    alignas(64) std::int32_t edgeIndex[kMaxLanes];
    if constexpr (kMerge)
        hn::Store(hn::Add(hn::Mul(iy, hn::Set(di, plan.edgeStrideFloats)), ix), di, edgeIndex);
    // taps[4 * ch + t][lane]: tap t (00, 10, 01, 11) of channel ch.
    alignas(64) float taps[12][kMaxLanes];
    const std::ptrdiff_t down = plan.downFloats;
    for (std::size_t lane = 0; lane < lanes; ++lane) {
        const float* p00 = source.pixels + index[lane];
        const float* p01 = p00 + down;
        for (std::size_t ch = 0; ch < 3; ++ch) {
            taps[4 * ch + 0][lane] = p00[ch];
            taps[4 * ch + 1][lane] = p00[3 + ch];
            taps[4 * ch + 2][lane] = p01[ch];
            taps[4 * ch + 3][lane] = p01[3 + ch];
        }
        if constexpr (kMerge) {
            // The block is at least 4 pixels wide, so the right tap is the
            // next column.
            const float* e00 = source.edges + edgeIndex[lane];
            const float* e01 = e00 + plan.edgeDownFloats;
            taps[0][lane] = MergedLightness(e00[0], taps[0][lane]);
            taps[1][lane] = MergedLightness(e00[1], taps[1][lane]);
            taps[2][lane] = MergedLightness(e01[0], taps[2][lane]);
            taps[3][lane] = MergedLightness(e01[1], taps[3][lane]);
        }
    }
    VF result[3];
    for (std::size_t ch = 0; ch < 3; ++ch)
        result[ch] = Bilinear(fx, fy, hn::Load(df, taps[4 * ch]), hn::Load(df, taps[4 * ch + 1]),
                              hn::Load(df, taps[4 * ch + 2]), hn::Load(df, taps[4 * ch + 3]));
    hn::StoreInterleaved3(result[0], result[1], result[2], df, out + 3 * x);
}

} // namespace

void WarpMapRow(const float* a, const float* c, const float* b, float* w, std::size_t width)
{
    const DF df;
    const std::size_t lanes = hn::Lanes(df);
    const VF two = hn::Set(df, 2.0f);
    const VF zero = hn::Zero(df);
    std::size_t x = 1;
    for (; x + lanes + 1 <= width; x += lanes) {
        const VF aL = hn::LoadU(df, a + x - 1), aC = hn::LoadU(df, a + x), aR = hn::LoadU(df, a + x + 1);
        const VF cL = hn::LoadU(df, c + x - 1), cR = hn::LoadU(df, c + x + 1);
        const VF bL = hn::LoadU(df, b + x - 1), bC = hn::LoadU(df, b + x), bR = hn::LoadU(df, b + x + 1);
        const VF gx = hn::Add(hn::Add(hn::Sub(aR, aL), hn::Mul(two, hn::Sub(cR, cL))), hn::Sub(bR, bL));
        const VF gy = hn::Add(hn::Add(hn::Sub(bL, aL), hn::Mul(two, hn::Sub(bC, aC))), hn::Sub(bR, aR));
        hn::StoreInterleaved3(gx, gy, zero, df, w + 3 * x);
    }
    for (; x + 1 < width; ++x)
        WarpMapPixel(a, c, b, w, x);
    WarpMapRowEnds(w, width);
}

namespace {

template <bool kMerge>
void WarpRowOf(const float* field, float* out, std::size_t width, std::uint32_t y, const WarpSource& source,
               float strength)
{
    const DF df;
    const DI di;
    const std::size_t lanes = hn::Lanes(df);
    std::size_t x = 0;
    if (width >= lanes && width <= kExactCoordinates && source.height <= kExactCoordinates) {
        const RowPlan plan = PlanRow(source, y);
        // Lane p of a block's pixels goes to the samples of pixel p; sample
        // i of the block is channel i % 3.
        alignas(64) std::int32_t owner[3 * HWY_MAX_BYTES / sizeof(float)];
        alignas(64) std::int32_t channel[3 * HWY_MAX_BYTES / sizeof(float)];
        for (std::size_t i = 0; i < 3 * lanes; ++i) {
            owner[i] = static_cast<std::int32_t>(i / 3);
            channel[i] = static_cast<std::int32_t>(i % 3);
        }
        BlockLanes blockLanes;
        for (std::size_t k = 0; k < 3; ++k) {
            blockLanes.spread[k] = hn::IndicesFromVec(df, hn::Load(di, owner + k * lanes));
            blockLanes.light[k] = hn::RebindMask(df, hn::Eq(hn::Load(di, channel + k * lanes), hn::Zero(di)));
        }
        const VF vs = hn::Set(df, strength);
        const VF vy = hn::Set(df, static_cast<float>(y));
        const VF xmax = hn::Set(df, source.xmax);
        const VF ymax = hn::Set(df, source.ymax);
        const VF minusOne = hn::Set(df, -1.0f);
        const VF zero = hn::Zero(df);
        const VF step = hn::Set(df, static_cast<float>(lanes));
        VF vx = hn::ConvertTo(df, hn::Iota(di, 0));
        for (; x + lanes <= width; x += lanes, vx = hn::Add(vx, step)) {
            VF gx, gy, unused;
            hn::LoadInterleaved3(df, field + 3 * x, gx, gy, unused);
            const VF sx = Clamped(vx, vs, gx, xmax);
            const VF sy = Clamped(vy, vs, gy, ymax);
            const VF fx0 = hn::Floor(sx);
            const VF fy0 = hn::Floor(sy);
            const VF fx = hn::Sub(sx, fx0);
            const VF fy = hn::Sub(sy, fy0);
            const VF dx = hn::Sub(fx0, vx);
            const VF dy = hn::Sub(fy0, vy);
            const bool inside = x >= 1 && x + lanes + 1 <= width;
            const auto near = hn::And(hn::And(hn::Ge(dx, minusOne), hn::Le(dx, zero)),
                                      hn::And(hn::Ge(dy, minusOne), hn::Le(dy, zero)));
            if (inside && hn::AllTrue(df, near)) {
                NearBlock<kMerge>(plan, out, x, fx, fy, dx, dy, blockLanes);
            } else if (plan.gather) {
                GatherBlock<kMerge>(plan, source, out, x, fx0, fy0, fx, fy);
            } else {
                for (std::size_t p = x; p < x + lanes; ++p)
                    WarpPixel(field, out, p, y, source, strength);
            }
        }
    }
    for (; x < width; ++x)
        WarpPixel(field, out, x, y, source, strength);
}

} // namespace

void WarpRow(const float* field, float* out, std::size_t width, std::uint32_t y, const WarpSource& source,
             float strength)
{
    if (source.edges)
        WarpRowOf<true>(field, out, width, y, source, strength);
    else
        WarpRowOf<false>(field, out, width, y, source, strength);
}

#endif

bool FillWarp(KernelTable& table)
{
#if HWY_TARGET == HWY_SCALAR
    (void)table;
    return false;
#else
    table.warpMapRow = &WarpMapRow;
    table.warpRow = &WarpRow;
    return true;
#endif
}

} // namespace Quorvant::Simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace Quorvant::Simd {

HWY_EXPORT(FillWarp);

QUORVANT_SIMD_FILL_ROWS(FillWarpRows, FillWarp)

} // namespace Quorvant::Simd
#endif
