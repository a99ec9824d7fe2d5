// The bilateral pass in vectors: one destination pixel per lane, every pixel
// summing its taps in ascending order as the scalar pass does, so that the
// results are the scalar pass's bit for bit.
//
// Three things make it fast without changing a bit:
// - The range weight g of two pixels is the same float from either side:
//   (a - b)^2 == (b - a)^2 exactly, summed in the same order. With taps
//   symmetric bit for bit (taps[n - j] == taps[n + j], as Filter1D makes
//   them) the pair's omega = tap * g is too: it is computed once, kept in a
//   table, and added by both pixels, each in its own ascending tap order.
// - For x in [-20, 0], FastExpInline's result is integer arithmetic on the
//   rounded double (RangeWeightInRange); other lanes take its exact formula.
// - The passes work on planes of L, a and b: a row window for the horizontal
//   pass, a ring of planar rows over a strip of columns for the vertical one,
//   so that a source row is deinterleaved once, not once per tap.
// Wide kernels, whose tables would not fit on the stack, and asymmetric taps
// take the plain way: every pixel computes all its weights itself.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kernels/bilateral/BilateralRowsSimd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include "kernels/bilateral/BilateralPixel.h"
#include "kernels/SimdTables.h"

HWY_BEFORE_NAMESPACE();
namespace Quorvant::Simd::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The single-lane target lacks the half-vector operations these kernels
// use; processors without SSE4 take the scalar table.
#if HWY_TARGET != HWY_SCALAR

namespace {

using DF = hn::ScalableTag<float>;
using VF = hn::Vec<DF>;

// The most lanes of any target, for buffers on the stack.
constexpr std::int64_t kMaxLanes = HWY_MAX_BYTES / sizeof(float);

// FastExpInline on every lane, step by step: any x, NaN included.
HWY_INLINE VF FastExpLanes(VF x)
{
    const DF df;
    const hn::Half<DF> dh;
    const hn::Repartition<double, DF> dd;
    const hn::Rebind<std::int32_t, decltype(dd)> di;
    const hn::Rebind<std::uint32_t, decltype(dd)> du;
    const hn::Repartition<std::uint64_t, decltype(dd)> du64;
    const auto scale = hn::Set(dd, 1512775.3951951857);
    const auto offset = hn::Set(dd, 1072632447.0);
    const auto lo = hn::Set(dd, -2147483648.0);
    const auto hi = hn::Set(dd, 2147483647.0);
    const auto shift = hn::Set(dd, 6755399441055744.0);
    const auto half = [&](hn::Vec<decltype(dh)> xh) {
        auto t = hn::Add(hn::Mul(scale, hn::PromoteTo(dd, xh)), offset);
        t = hn::IfThenElse(hn::Gt(t, lo), t, lo);
        t = hn::IfThenElse(hn::Lt(t, hi), t, hi);
        const auto rounded = hn::Sub(hn::Add(t, shift), shift);
        const auto upper = hn::BitCast(du, hn::DemoteTo(di, rounded));
        const auto bits = hn::ShiftLeft<32>(hn::PromoteTo(du64, upper));
        return hn::DemoteTo(dh, hn::BitCast(dd, bits));
    };
    return hn::Combine(df, half(hn::UpperHalf(dh, x)), half(hn::LowerHalf(dh, x)));
}

// The range weight of the scalar pass, x < -20 ? 0 : FastExpInline(x), on
// every lane whose x is not NaN and not above 0. For x in [-20, 0],
// t = 1512775.3951951857 x + 1072632447 (the same double multiply and add)
// lies in [1042376939, 1072632447]: the clamps of FastExpInline do nothing,
// and t + K, K = 1.5 * 2^52 - 896 * 2^20 (an even integer with t + K in
// [2^52, 2^53), where doubles are the integers), is K + round-half-even(t),
// so its low 32 bits are R - 896 * 2^20, R the upper word FastExpInline
// builds. The double with upper word R is a normal float there, exponent
// E = R >> 20 in [994, 1022] and 20 bits of mantissa, whose bits are
// (E - 1023 + 127) << 23 | mantissa << 3 = (R - 896 * 2^20) << 3. Lanes
// below -20 (-inf included) are set to 0.
HWY_INLINE VF RangeWeightInRange(VF x)
{
    const DF df;
    const hn::Half<DF> dh;
    const hn::Repartition<double, DF> dd;
    const hn::Repartition<std::uint32_t, DF> du;
    const auto scale = hn::Set(dd, 1512775.3951951857);
    const auto offset = hn::Set(dd, 1072632447.0);
    const auto shift = hn::Set(dd, 6755398501531648.0); // 1.5 * 2^52 - 896 * 2^20
    const auto lo = hn::Add(hn::Add(hn::Mul(scale, hn::PromoteTo(dd, hn::LowerHalf(dh, x))), offset), shift);
    const auto hi = hn::Add(hn::Add(hn::Mul(scale, hn::PromoteTo(dd, hn::UpperHalf(dh, x))), offset), shift);
    const auto words = hn::ConcatEven(du, hn::BitCast(du, hi), hn::BitCast(du, lo));
    return hn::IfThenZeroElse(hn::Lt(x, hn::Set(df, kRangeCutOff)), hn::BitCast(df, hn::ShiftLeft<3>(words)));
}

// The same for any x: a vector with a lane that is NaN or above 0 takes
// FastExpInline's formula step by step.
HWY_INLINE VF RangeWeightLanes(VF x)
{
    const DF df;
    if (HWY_UNLIKELY(!hn::AllTrue(df, hn::Le(x, hn::Zero(df)))))
        return hn::IfThenZeroElse(hn::Lt(x, hn::Set(df, kRangeCutOff)), FastExpLanes(x));
    return RangeWeightInRange(x);
}

// kChecked false only where x can be neither NaN nor above 0: the pixels
// are finite and c is finite and below 0, so q * c with q >= 0 (+inf where
// a square overflows) lies in [-inf, 0].
template <bool kChecked>
HWY_INLINE VF RangeWeight(VF x)
{
    if constexpr (kChecked)
        return RangeWeightLanes(x);
    else
        return RangeWeightInRange(x);
}

// The squared Lab distance in the scalar pass's order.
HWY_INLINE VF SquaredDistance(VF s0, VF s1, VF s2, VF c0, VF c1, VF c2)
{
    const VF d0 = hn::Sub(s0, c0);
    const VF d1 = hn::Sub(s1, c1);
    const VF d2 = hn::Sub(s2, c2);
    return hn::Add(hn::Add(hn::Mul(d0, d0), hn::Mul(d1, d1)), hn::Mul(d2, d2));
}

HWY_INLINE VF PairWeight(VF s0, VF s1, VF s2, VF c0, VF c1, VF c2, VF c)
{
    return RangeWeightLanes(hn::Mul(SquaredDistance(s0, s1, s2, c0, c1, c2), c));
}

// Whether taps[n - j] and taps[n + j] have the same bits for every j: then
// a pair's omega is the same float for both of its pixels. Filter1D's taps
// always are.
bool Symmetric(const float* taps, std::int64_t n)
{
    for (std::int64_t j = 1; j <= n; ++j)
        if (std::memcmp(&taps[n - j], &taps[n + j], sizeof(float)) != 0)
            return false;
    return true;
}

// c finite and below 0: with finite pixels no x is NaN or above 0.
bool RangeInside(float c) { return c < 0.0f && c > -std::numeric_limits<float>::infinity(); }

// A pixel's omega of itself, taps[n] * its range weight: its distance to
// itself is 0 when its channels are finite and NaN otherwise, so that is
// one of two values.
struct CentreOmegas {
    VF finite;
    VF notFinite;
    CentreOmegas(float tap, float c)
        : finite(hn::Set(DF(), tap * BilateralRangeWeight(0.0f * c))),
          notFinite(hn::Set(DF(), tap * BilateralRangeWeight(std::numeric_limits<float>::quiet_NaN())))
    {}
    HWY_INLINE VF Of(VF c0, VF c1, VF c2) const
    {
        const VF zero = hn::Add(hn::Add(hn::Sub(c0, c0), hn::Sub(c1, c1)), hn::Sub(c2, c2));
        return hn::IfThenElse(hn::IsNaN(zero), notFinite, finite);
    }
};

// Running sums of one vector of pixels.
struct Sums {
    VF s0, s1, s2, w;
};

HWY_INLINE void Add(Sums& s, VF omega, VF v0, VF v1, VF v2)
{
    s.s0 = hn::Add(s.s0, hn::Mul(omega, v0));
    s.s1 = hn::Add(s.s1, hn::Mul(omega, v1));
    s.s2 = hn::Add(s.s2, hn::Mul(omega, v2));
    s.w = hn::Add(s.w, omega);
}

// Stores the normalised sums of V vectors of pixels as interleaved Lab at
// out, the first `count` pixels only.
template <int V>
HWY_INLINE void StoreSums(const Sums (&s)[V], float* out, std::int64_t count)
{
    const DF df;
    const auto lanes = static_cast<std::int64_t>(hn::Lanes(df));
    const VF one = hn::Set(df, 1.0f);
    if (count == V * lanes) {
        for (int v = 0; v < V; ++v) {
            const VF r = hn::Div(one, s[v].w);
            hn::StoreInterleaved3(hn::Mul(s[v].s0, r), hn::Mul(s[v].s1, r), hn::Mul(s[v].s2, r), df,
                                  out + 3 * v * lanes);
        }
        return;
    }
    alignas(64) float staged[3 * V * kMaxLanes];
    for (int v = 0; v < V; ++v) {
        const VF r = hn::Div(one, s[v].w);
        hn::StoreInterleaved3(hn::Mul(s[v].s0, r), hn::Mul(s[v].s1, r), hn::Mul(s[v].s2, r), df,
                              staged + 3 * v * lanes);
    }
    std::memcpy(out, staged, static_cast<std::size_t>(3 * count) * sizeof(float));
}

// Pixels [from, to) of an interleaved row into three planes; whole vectors
// through LoadInterleaved3, the rest one by one. True when every value is
// finite (v - v is 0 for those, NaN for the others).
bool Deinterleave(const float* in, std::int64_t from, std::int64_t to, float* L, float* A, float* B)
{
    const DF df;
    const auto lanes = static_cast<std::int64_t>(hn::Lanes(df));
    VF zero = hn::Zero(df);
    std::int64_t i = from;
    for (; i + lanes <= to; i += lanes) {
        VF v0, v1, v2;
        hn::LoadInterleaved3(df, in + 3 * i, v0, v1, v2);
        hn::StoreU(v0, df, L + (i - from));
        hn::StoreU(v1, df, A + (i - from));
        hn::StoreU(v2, df, B + (i - from));
        zero = hn::Add(zero, hn::Add(hn::Add(hn::Sub(v0, v0), hn::Sub(v1, v1)), hn::Sub(v2, v2)));
    }
    float rest = 0.0f;
    for (; i < to; ++i) {
        L[i - from] = in[3 * i + 0];
        A[i - from] = in[3 * i + 1];
        B[i - from] = in[3 * i + 2];
        rest += (in[3 * i + 0] - in[3 * i + 0]) + (in[3 * i + 1] - in[3 * i + 1]) + (in[3 * i + 2] - in[3 * i + 2]);
    }
    return rest == 0.0f && hn::AllFalse(df, hn::IsNaN(zero));
}

// ---------------------------------------------------------------- horizontal

// Kernels up to this half-width share pair weights along a row.
constexpr std::int64_t kRowShareReach = 48;
// Pixels a row block computes at most, and the floats of its omega table.
constexpr std::int64_t kRowBlock = 512;
constexpr std::int64_t kRowTableFloats = 8192;
// Plane length of a block's window: the block, n on either side, a vector.
constexpr std::int64_t kRowWindow = kRowBlock + 2 * kRowShareReach + 2 * kMaxLanes;
static_assert((kRowTableFloats / kRowShareReach - kRowShareReach - kMaxLanes) / (2 * kMaxLanes) >= 1,
              "every kernel that shares weights along a row has a block of at least two vectors");

// V vectors of pixels from window index `at` on: taps k = 0 .. 2n in order;
// tap n - j takes the omega of the pair (p - j, p), O_j[p - j], tap n + j
// that of (p, p + j), O_j[p]; table[j - 1] points at O_j's entry of window
// index 0.
template <int V>
HWY_INLINE void RowPixels(const float* L, const float* A, const float* B, const float* const* table, std::int64_t at,
                          std::int64_t n, bool finite, const CentreOmegas& centre, float* out, std::int64_t count)
{
    const DF df;
    const auto lanes = static_cast<std::int64_t>(hn::Lanes(df));
    Sums s[V];
    for (int v = 0; v < V; ++v)
        s[v] = {hn::Zero(df), hn::Zero(df), hn::Zero(df), hn::Zero(df)};
    for (std::int64_t j = n; j >= 1; --j) {
        const std::int64_t i = at - j;
        for (int v = 0; v < V; ++v) {
            const std::int64_t e = i + v * lanes;
            Add(s[v], hn::LoadU(df, table[j - 1] + e), hn::LoadU(df, L + e), hn::LoadU(df, A + e),
                hn::LoadU(df, B + e));
        }
    }
    for (int v = 0; v < V; ++v) {
        const std::int64_t e = at + v * lanes;
        const VF c0 = hn::LoadU(df, L + e), c1 = hn::LoadU(df, A + e), c2 = hn::LoadU(df, B + e);
        Add(s[v], finite ? centre.finite : centre.Of(c0, c1, c2), c0, c1, c2);
    }
    for (std::int64_t j = 1; j <= n; ++j) {
        for (int v = 0; v < V; ++v) {
            const std::int64_t e = at + v * lanes;
            Add(s[v], hn::LoadU(df, table[j - 1] + e), hn::LoadU(df, L + e + j), hn::LoadU(df, A + e + j),
                hn::LoadU(df, B + e + j));
        }
    }
    StoreSums<V>(s, out, count);
}

// O_j = taps[n + j] * the range weight of the pair (i, i + j) for window
// indices i in [0, used), j = 1 .. n; row j - 1 of the table is O_j.
template <bool kChecked>
void RowTable(const float* L, const float* A, const float* B, std::int64_t used, const float* taps, std::int64_t n,
              float c, float* table, std::int64_t tableRow)
{
    const DF df;
    const auto lanes = static_cast<std::int64_t>(hn::Lanes(df));
    const VF vc = hn::Set(df, c);
    // The arguments first, then their weights: two short chains of work a
    // pair, which the processor overlaps better than one long one.
    alignas(64) float xs[kRowShareReach * kMaxLanes];
    for (std::int64_t i = 0; i < used; i += lanes) {
        const VF c0 = hn::Load(df, L + i), c1 = hn::Load(df, A + i), c2 = hn::Load(df, B + i);
        for (std::int64_t j = 1; j <= n; ++j) {
            const VF q = SquaredDistance(hn::LoadU(df, L + i + j), hn::LoadU(df, A + i + j), hn::LoadU(df, B + i + j),
                                         c0, c1, c2);
            hn::Store(hn::Mul(q, vc), df, xs + (j - 1) * lanes);
        }
        for (std::int64_t j = 1; j <= n; ++j) {
            const VF g = RangeWeight<kChecked>(hn::Load(df, xs + (j - 1) * lanes));
            hn::Store(hn::Mul(hn::Set(df, taps[n + j]), g), df, table + (j - 1) * tableRow + i);
        }
    }
}

// A row with n <= kRowShareReach and symmetric taps, in blocks of pixels. A
// block's window holds its pixels and the n on either side as planes, 0
// beyond the row; the table holds O_j for the window's pixels, 0 where a
// pair reaches past an end of the row. The taps cut off at the ends then
// add 0 * v = 0, which leaves every sum as it is (a sum that starts at +0
// is never -0), so the pixels at the ends need no formula of their own.
void RowShared(const float* in, float* out, std::int64_t length, const float* taps, std::int64_t n, float c)
{
    const DF df;
    const auto lanes = static_cast<std::int64_t>(hn::Lanes(df));
    const CentreOmegas centre(taps[n], c);
    const bool rangeInside = RangeInside(c);
    // Blocks of a multiple of 2 vectors whose table of n rows of block + n
    // omegas (rounded up to vectors) fits.
    std::int64_t block = kRowBlock;
    if (n > 0)
        block = std::min(block, (kRowTableFloats / n - n - lanes) / (2 * lanes) * (2 * lanes));
    const std::int64_t tableRow = (block + n + lanes - 1) / lanes * lanes;
    const std::int64_t window = (block + 2 * n + 2 * lanes - 1) / lanes * lanes;
    alignas(64) float planes[3 * kRowWindow];
    alignas(64) float omegas[kRowTableFloats];
    const float* table[kRowShareReach];
    float* L = planes;
    float* A = planes + kRowWindow;
    float* B = planes + 2 * kRowWindow;
    for (std::int64_t j = 1; j <= n; ++j)
        table[j - 1] = omegas + (j - 1) * tableRow;

    for (std::int64_t p = 0; p < length; p += block) {
        const std::int64_t count = std::min(block, length - p);
        const std::int64_t base = p - n; // the row position of window index 0
        // The window: 0 outside the row.
        const std::int64_t from = std::max<std::int64_t>(base, 0);
        const std::int64_t to = std::min(base + window, length);
        std::fill(L, L + window, 0.0f);
        std::fill(A, A + window, 0.0f);
        std::fill(B, B + window, 0.0f);
        const bool finite =
            Deinterleave(in, from, to, L + (from - base), A + (from - base), B + (from - base)) && rangeInside;
        // O_j for window indices [0, used): every pixel the block's taps
        // reach, whole vectors of the block's pixels and n more.
        const std::int64_t used = ((count + lanes - 1) / lanes * lanes + n + lanes - 1) / lanes * lanes;
        if (finite)
            RowTable<false>(L, A, B, used, taps, n, c, omegas, tableRow);
        else
            RowTable<true>(L, A, B, used, taps, n, c, omegas, tableRow);
        // Pairs with a pixel outside the row weigh nothing.
        for (std::int64_t j = 1; j <= n; ++j) {
            float* o = omegas + (j - 1) * tableRow;
            const std::int64_t before = std::min(-base, used);
            if (before > 0)
                std::fill(o, o + before, 0.0f);
            const std::int64_t after = std::max<std::int64_t>(length - j - base, 0);
            if (after < used)
                std::fill(o + after, o + used, 0.0f);
        }
        // The block's pixels, two vectors at a time.
        std::int64_t q = 0;
        for (; q + 2 * lanes <= count; q += 2 * lanes)
            RowPixels<2>(L, A, B, table, n + q, n, finite, centre, out + 3 * (p + q), 2 * lanes);
        for (; q < count; q += lanes)
            RowPixels<1>(L, A, B, table, n + q, n, finite, centre, out + 3 * (p + q), std::min(lanes, count - q));
    }
}

// Pixels [p, p + count) of a row whose windows lie inside it, count a
// multiple of the lanes; L, A and B hold the row's channels as planes from
// position base on. Every pixel computes all its weights.
void RowVectors(const float* L, const float* A, const float* B, std::int64_t base, float* out, std::int64_t p,
                std::int64_t count, const float* taps, std::int64_t n, float c)
{
    const DF df;
    const auto lanes = static_cast<std::int64_t>(hn::Lanes(df));
    const VF vc = hn::Set(df, c);
    for (const std::int64_t end = p + count; p < end; p += lanes) {
        const std::int64_t at = p - base;
        const VF c0 = hn::LoadU(df, L + at);
        const VF c1 = hn::LoadU(df, A + at);
        const VF c2 = hn::LoadU(df, B + at);
        Sums s = {hn::Zero(df), hn::Zero(df), hn::Zero(df), hn::Zero(df)};
        for (std::int64_t k = 0; k <= 2 * n; ++k) {
            const std::int64_t i = at - n + k;
            const VF v0 = hn::LoadU(df, L + i);
            const VF v1 = hn::LoadU(df, A + i);
            const VF v2 = hn::LoadU(df, B + i);
            Add(s, hn::Mul(hn::Set(df, taps[k]), PairWeight(v0, v1, v2, c0, c1, c2, vc)), v0, v1, v2);
        }
        const Sums one[1] = {s};
        StoreSums<1>(one, out + 3 * p, lanes);
    }
}

// A row with n > kRowShareReach: whole vectors of the pixels whose windows
// lie inside the row, the rest pixel by pixel.
void RowDirect(const float* in, float* out, std::int64_t length, const float* taps, std::int64_t n, float c)
{
    const DF df;
    const auto lanes = static_cast<std::int64_t>(hn::Lanes(df));
    const std::int64_t first = n;
    const std::int64_t vectorEnd = length - n >= first ? first + (length - n - first) / lanes * lanes : first;
    if (vectorEnd > first) {
        // The row goes to planes piece by piece through a window on the
        // stack: a piece of pixels and the n on either side that its taps
        // read. Windows too wide for it (n in the thousands) take the heap.
        constexpr std::int64_t kWindow = 2048;
        const std::int64_t piece = (kWindow - 2 * n) / lanes * lanes;
        if (piece > 0) {
            alignas(64) float planes[3 * kWindow];
            for (std::int64_t p = first; p < vectorEnd; p += piece) {
                const std::int64_t count = vectorEnd - p < piece ? vectorEnd - p : piece;
                const std::int64_t base = p - n;
                Deinterleave(in, base, p + count + n, planes, planes + kWindow, planes + 2 * kWindow);
                RowVectors(planes, planes + kWindow, planes + 2 * kWindow, base, out, p, count, taps, n, c);
            }
        } else {
            std::vector<float> planes(3 * static_cast<std::size_t>(length));
            float* L = planes.data();
            Deinterleave(in, 0, length, L, L + length, L + 2 * length);
            RowVectors(L, L + length, L + 2 * length, 0, out, first, vectorEnd - first, taps, n, c);
        }
    }
    const std::int64_t head = first < length ? first : length;
    for (std::int64_t p = 0; p < head; ++p)
        BilateralRowPixel(in, out, p, length, taps, n, c);
    for (std::int64_t p = vectorEnd > head ? vectorEnd : head; p < length; ++p)
        BilateralRowPixel(in, out, p, length, taps, n, c);
}

// ------------------------------------------------------------------ vertical

// A strip's ring of planar rows and omega tables on the stack, in floats,
// and its widest strip.
constexpr std::int64_t kStripFloats = 12288;
constexpr std::int64_t kStripColumns = 64;
constexpr std::int64_t kStripReach = 64;
// The ring keeps 2n + 1 planar rows (3 planes of width floats) and the
// omega tables of n + 1 rows (n tables of width floats); the widest strip
// of a multiple of the lanes that fits, 0 if not even one vector fits.
std::int64_t StripWidth(std::int64_t n, std::int64_t lanes)
{
    if (n > kStripReach)
        return 0;
    const std::int64_t perColumn = 3 * (2 * n + 1) + (n + 1) * n;
    return std::min(kStripColumns, kStripFloats / perColumn) / lanes * lanes;
}

// V vectors of a strip's destination row from column x on: tap k reads
// planar row rows[k] and, but for the centre, omega table tables[k].
template <int V>
HWY_INLINE void StripPixels(const float* const* rows, const float* const* tables, std::int64_t width, std::int64_t x,
                            TapRange used, std::int64_t n, bool finite, const CentreOmegas& centre, float* out,
                            std::int64_t columns)
{
    const DF df;
    const auto lanes = static_cast<std::int64_t>(hn::Lanes(df));
    Sums s[V];
    for (int v = 0; v < V; ++v)
        s[v] = {hn::Zero(df), hn::Zero(df), hn::Zero(df), hn::Zero(df)};
    const auto neighbour = [&](std::int64_t k) {
        const float* S = rows[k] + x;
        const float* O = tables[k] + x;
        for (int v = 0; v < V; ++v) {
            const float* e = S + v * lanes;
            Add(s[v], hn::Load(df, O + v * lanes), hn::Load(df, e), hn::Load(df, e + width),
                hn::Load(df, e + 2 * width));
        }
    };
    for (std::int64_t k = used.kFirst; k < n; ++k)
        neighbour(k);
    for (int v = 0; v < V; ++v) {
        const float* e = rows[n] + x + v * lanes;
        const VF c0 = hn::Load(df, e), c1 = hn::Load(df, e + width), c2 = hn::Load(df, e + 2 * width);
        Add(s[v], finite ? centre.finite : centre.Of(c0, c1, c2), c0, c1, c2);
    }
    for (std::int64_t k = n + 1; k < used.kEnd; ++k)
        neighbour(k);
    StoreSums<V>(s, out + 3 * x, std::min<std::int64_t>(V * lanes, columns - x));
}

// O_j of row r for j = 1 .. reach: taps[n + j] * the range weight of the
// pair (r, r + j) for every column; planar row r + j at rows[j], its table
// at tables[j].
template <bool kChecked>
void StripTables(const float* C, const float* const* rows, float* const* tables, std::int64_t reach, std::int64_t width,
                 std::int64_t vectors, const float* taps, std::int64_t n, float c)
{
    const DF df;
    const auto lanes = static_cast<std::int64_t>(hn::Lanes(df));
    const VF vc = hn::Set(df, c);
    // The arguments first, then their weights: two short chains of work
    // a pair, which the processor overlaps better than one long one.
    alignas(64) float xs[kStripReach * kMaxLanes];
    for (std::int64_t x = 0; x < vectors; x += lanes) {
        const VF c0 = hn::Load(df, C + x), c1 = hn::Load(df, C + width + x), c2 = hn::Load(df, C + 2 * width + x);
        for (std::int64_t j = 1; j <= reach; ++j) {
            const float* S = rows[j] + x;
            const VF q =
                SquaredDistance(hn::Load(df, S), hn::Load(df, S + width), hn::Load(df, S + 2 * width), c0, c1, c2);
            hn::Store(hn::Mul(q, vc), df, xs + (j - 1) * lanes);
        }
        for (std::int64_t j = 1; j <= reach; ++j) {
            const VF g = RangeWeight<kChecked>(hn::Load(df, xs + (j - 1) * lanes));
            hn::Store(hn::Mul(hn::Set(df, taps[n + j]), g), df, tables[j] + x);
        }
    }
}

// Strip columns [x0, x0 + columns) of destination rows [y0, y1), taps
// symmetric. Source row r sits in planar ring slot r mod (2n + 1); O_j of
// row r, the omegas of the pairs (r, r + j), sits in table slot r mod
// (n + 1). Row y reads O_j of row y - j for its tap n - j and O_j of row y
// for its tap n + j, the taps cut off at the top and the bottom left out.
void Strip(const float* src, std::ptrdiff_t srcStride, std::int64_t rows, std::int64_t y0, std::int64_t y1,
           std::int64_t x0, std::int64_t columns, std::int64_t width, float* dst, std::ptrdiff_t dstStride,
           const float* taps, std::int64_t n, float c, float* scratch)
{
    const DF df;
    const auto lanes = static_cast<std::int64_t>(hn::Lanes(df));
    const CentreOmegas centre(taps[n], c);
    const bool rangeInside = RangeInside(c);
    const std::int64_t vectors = (columns + lanes - 1) / lanes * lanes;
    const std::int64_t ringRows = 2 * n + 1;
    float* ring = scratch;                          // ringRows x 3 planes x width
    float* tables = scratch + ringRows * 3 * width; // (n + 1) x n tables x width
    bool finiteRows[2 * kStripReach + 1];           // per ring slot: every value finite
    // Slots from one remainder a row: those of the rows around it are a step
    // or a wrap away.
    const auto step = [](std::int64_t slot, std::int64_t by, std::int64_t slots) {
        slot += by;
        return slot < 0 ? slot + slots : slot >= slots ? slot - slots : slot;
    };
    const auto planeAt = [&](std::int64_t slot) { return ring + slot * 3 * width; };
    const auto tableAt = [&](std::int64_t slot, std::int64_t j) { return tables + (slot * n + (j - 1)) * width; };

    const std::int64_t top = std::max<std::int64_t>(y0 - n, 0);
    std::int64_t loaded = top;  // source rows [top, loaded) have been made planar
    std::int64_t weighed = top; // rows [top, weighed) have their tables
    const float* rowPointers[2 * kStripReach + 1];
    const float* tablePointers[2 * kStripReach + 1];
    float* tableRows[kStripReach + 1];

    for (std::int64_t y = y0; y < y1; ++y) {
        // Source rows up to y + n, as planes; columns past the strip are 0.
        for (const std::int64_t need = std::min(rows, y + n + 1); loaded < need; ++loaded) {
            const std::int64_t at = loaded % ringRows;
            float* P = planeAt(at);
            // The strip's part of the row after this one is fetched meanwhile:
            // a strip reads its rows far apart, which the processor does not
            // foresee on its own.
            if (loaded + 1 < rows) {
                const auto* next =
                    reinterpret_cast<const unsigned char*>(SourceRow(src, srcStride, loaded + 1) + 3 * x0);
                for (std::int64_t b = 0; b < 12 * columns; b += 64)
                    hwy::Prefetch(next + b);
            }
            finiteRows[at] =
                Deinterleave(SourceRow(src, srcStride, loaded) + 3 * x0, 0, columns, P, P + width, P + 2 * width) &&
                rangeInside;
            for (std::int64_t x = columns; x < vectors; ++x)
                P[x] = P[width + x] = P[2 * width + x] = 0.0f;
        }
        // The tables of rows up to y: pairs (r, r + j) inside the picture.
        for (; weighed <= y; ++weighed) {
            const std::int64_t r = weighed;
            const std::int64_t reach = std::min(n, rows - 1 - r);
            const std::int64_t at = r % ringRows, table = r % (n + 1);
            bool finite = finiteRows[at];
            for (std::int64_t j = 1; j <= reach; ++j) {
                const std::int64_t neighbour = step(at, j, ringRows);
                rowPointers[j] = planeAt(neighbour);
                tableRows[j] = tableAt(table, j);
                finite = finite && finiteRows[neighbour];
            }
            if (finite)
                StripTables<false>(planeAt(at), rowPointers, tableRows, reach, width, vectors, taps, n, c);
            else
                StripTables<true>(planeAt(at), rowPointers, tableRows, reach, width, vectors, taps, n, c);
        }
        // Row y from its taps in order.
        const TapRange used = UsedTaps(y, n, rows);
        const std::int64_t at = y % ringRows, table = y % (n + 1);
        for (std::int64_t k = used.kFirst; k < used.kEnd; ++k) {
            const std::int64_t j = k - n;
            rowPointers[k] = planeAt(step(at, j, ringRows));
            tablePointers[k] = j < 0 ? tableAt(step(table, j, n + 1), -j) : j > 0 ? tableAt(table, j) : nullptr;
        }
        const bool finite = finiteRows[at];
        float* out = DestinationRow(dst, dstStride, y) + 3 * x0;
        // The next destination row is fetched for writing meanwhile.
        if (y + 1 < y1) {
            auto* next = reinterpret_cast<unsigned char*>(DestinationRow(dst, dstStride, y + 1) + 3 * x0);
            for (std::int64_t b = 0; b < 12 * columns; b += 64)
                __builtin_prefetch(next + b, 1);
        }
        std::int64_t x = 0;
        for (; x + 2 * lanes <= vectors; x += 2 * lanes)
            StripPixels<2>(rowPointers, tablePointers, width, x, used, n, finite, centre, out, columns);
        for (; x < vectors; x += lanes)
            StripPixels<1>(rowPointers, tablePointers, width, x, used, n, finite, centre, out, columns);
    }
}

// Columns [x0, x1) of rows [y0, y1), every pixel computing all its weights
// from the interleaved rows: kernels too wide for a ring on the stack.
void TileDirect(const float* src, std::ptrdiff_t srcStride, std::int64_t rows, std::int64_t y0, std::int64_t y1,
                std::size_t x0, std::size_t x1, float* dst, std::ptrdiff_t dstStride, const float* taps, std::int64_t n,
                float c)
{
    const DF df;
    const std::size_t lanes = hn::Lanes(df);
    const VF vc = hn::Set(df, c);
    for (std::int64_t row = y0; row < y1; ++row) {
        const TapRange used = UsedTaps(row, n, rows);
        const float* centre = SourceRow(src, srcStride, row);
        float* out = DestinationRow(dst, dstStride, row);
        std::size_t x = x0;
        for (; x + lanes <= x1; x += lanes) {
            VF c0, c1, c2;
            hn::LoadInterleaved3(df, centre + 3 * x, c0, c1, c2);
            Sums s = {hn::Zero(df), hn::Zero(df), hn::Zero(df), hn::Zero(df)};
            for (std::int64_t k = used.kFirst; k < used.kEnd; ++k) {
                const float* in = SourceRow(src, srcStride, row - n + k) + 3 * x;
                VF v0, v1, v2;
                hn::LoadInterleaved3(df, in, v0, v1, v2);
                Add(s, hn::Mul(hn::Set(df, taps[k]), PairWeight(v0, v1, v2, c0, c1, c2, vc)), v0, v1, v2);
            }
            const Sums one[1] = {s};
            StoreSums<1>(one, out + 3 * x, static_cast<std::int64_t>(lanes));
        }
        for (; x < x1; ++x)
            BilateralColumnPixel(src, srcStride, rows, row, x, out, taps, n, c);
    }
}

} // namespace

void BilateralHorizontalRow(const float* in, float* out, std::int64_t length, const float* taps, std::int64_t n,
                            float c)
{
    if (n <= kRowShareReach && Symmetric(taps, n))
        RowShared(in, out, length, taps, n, c);
    else
        RowDirect(in, out, length, taps, n, c);
}

void BilateralVerticalTile(const float* src, std::ptrdiff_t srcStride, std::int64_t rows, std::int64_t y0,
                           std::int64_t y1, std::size_t x0, std::size_t x1, float* dst, std::ptrdiff_t dstStride,
                           const float* taps, std::int64_t n, float c)
{
    const auto lanes = static_cast<std::int64_t>(hn::Lanes(DF()));
    const std::int64_t width = Symmetric(taps, n) ? StripWidth(n, lanes) : 0;
    if (width == 0 || y1 <= y0) {
        TileDirect(src, srcStride, rows, y0, y1, x0, x1, dst, dstStride, taps, n, c);
        return;
    }
    alignas(64) float scratch[kStripFloats];
    const auto end = static_cast<std::int64_t>(x1);
    for (auto x = static_cast<std::int64_t>(x0); x < end; x += width)
        Strip(src, srcStride, rows, y0, y1, x, std::min(width, end - x), width, dst, dstStride, taps, n, c, scratch);
}

// The range weight of every x, as the kernels above compute it.
void RangeWeights(const float* x, float* g, std::size_t count)
{
    const DF df;
    const std::size_t lanes = hn::Lanes(df);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes)
        hn::StoreU(RangeWeightLanes(hn::LoadU(df, x + i)), df, g + i);
    if (i < count) {
        alignas(64) float staged[kMaxLanes] = {};
        std::memcpy(staged, x + i, (count - i) * sizeof(float));
        hn::Store(RangeWeightLanes(hn::Load(df, staged)), df, staged);
        std::memcpy(g + i, staged, (count - i) * sizeof(float));
    }
}

#endif

bool FillBilateral(KernelTable& table)
{
#if HWY_TARGET == HWY_SCALAR
    (void)table;
    return false;
#else
    table.bilateralHorizontalRow = &BilateralHorizontalRow;
    table.bilateralVerticalTile = &BilateralVerticalTile;
    return true;
#endif
}

bool RangeWeightsOf(const float* x, float* g, std::size_t count)
{
#if HWY_TARGET == HWY_SCALAR
    (void)x;
    (void)g;
    (void)count;
    return false;
#else
    RangeWeights(x, g, count);
    return true;
#endif
}

} // namespace Quorvant::Simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace Quorvant::Simd {

HWY_EXPORT(FillBilateral);
HWY_EXPORT(RangeWeightsOf);

QUORVANT_SIMD_FILL_ROWS(FillBilateralRows, FillBilateral)

bool BilateralRangeWeights(const float* x, float* g, std::size_t count, std::size_t target)
{
    const auto weigh = HWY_DISPATCH_TABLE(RangeWeightsOf)[target];
    return weigh != nullptr && weigh(x, g, count);
}

} // namespace Quorvant::Simd
#endif
