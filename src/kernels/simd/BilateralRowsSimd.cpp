// The bilateral pass in vectors: one destination pixel per lane, the taps
// walked in ascending order as the scalar pass walks them, and the range
// weight computed exactly as FastExpInline computes it (double multiply and
// add, the 1.5 * 2^52 rounding, the float taken from the upper bits), so the
// results are the scalar pass's bit for bit. Pixels whose window is cut off
// by the ends of a row take the scalar formula.
#include <cstdint>
#include <vector>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kernels/simd/BilateralRowsSimd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "kernels/FastExp.h"
#include "kernels/TapRange.h"
#include "kernels/simd/SimdTables.h"

HWY_BEFORE_NAMESPACE();
namespace Quorvant::Simd::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The single-lane target lacks the half-vector operations these kernels
// use; processors without SSE4 take the scalar table.
#if HWY_TARGET != HWY_SCALAR

namespace {

using DF = hn::ScalableTag<float>;
using VF = hn::Vec<DF>;

// FastExpInline on every lane.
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

// tap times the range weight of squared distance q (the scalar NeighbourWeight).
HWY_INLINE VF Weight(VF q, VF c, VF tap)
{
    const DF df;
    const VF x = hn::Mul(q, c);
    const VF g = hn::IfThenZeroElse(hn::Lt(x, hn::Set(df, kRangeCutOff)), FastExpLanes(x));
    return hn::Mul(tap, g);
}

HWY_INLINE VF SquaredDistance(VF s0, VF s1, VF s2, VF c0, VF c1, VF c2)
{
    const VF d0 = hn::Sub(s0, c0);
    const VF d1 = hn::Sub(s1, c1);
    const VF d2 = hn::Sub(s2, c2);
    return hn::Add(hn::Add(hn::Mul(d0, d0), hn::Mul(d1, d1)), hn::Mul(d2, d2));
}

// The scalar formula for one pixel: used at the ends of rows.
inline float ScalarWeight(const float* s, const float* centre, float tap, float c)
{
    const float d0 = s[0] - centre[0];
    const float d1 = s[1] - centre[1];
    const float d2 = s[2] - centre[2];
    const float q = d0 * d0 + d1 * d1 + d2 * d2;
    const float x = q * c;
    const float g = x < kRangeCutOff ? 0.0f : FastExpInline(x);
    return tap * g;
}

void HorizontalPixel(const float* in, float* out, std::int64_t p, std::int64_t length, const float* taps,
                     std::int64_t n, float c)
{
    const TapRange used = UsedTaps(p, n, length);
    const float* centre = in + 3 * p;
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, wsum = 0.0f;
    for (std::int64_t k = used.kFirst; k < used.kEnd; ++k) {
        const float* s = in + 3 * (p - n + k);
        const float omega = ScalarWeight(s, centre, taps[k], c);
        s0 += omega * s[0];
        s1 += omega * s[1];
        s2 += omega * s[2];
        wsum += omega;
    }
    const float r = 1.0f / wsum;
    out[3 * p + 0] = s0 * r;
    out[3 * p + 1] = s1 * r;
    out[3 * p + 2] = s2 * r;
}

const float* SourceRow(const float* src, std::ptrdiff_t stride, std::int64_t y)
{
    return reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(src) +
                                          static_cast<std::ptrdiff_t>(y) * stride);
}

// Pixels [p, p + count) of a row whose windows lie inside it, count a
// multiple of the lanes; L, A and B hold the row's channels as planes from
// position base on.
void HorizontalVectors(const float* L, const float* A, const float* B, std::int64_t base, float* out, std::int64_t p,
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
        VF s0 = hn::Zero(df), s1 = hn::Zero(df), s2 = hn::Zero(df), wsum = hn::Zero(df);
        for (std::int64_t k = 0; k <= 2 * n; ++k) {
            const std::int64_t i = at - n + k;
            const VF v0 = hn::LoadU(df, L + i);
            const VF v1 = hn::LoadU(df, A + i);
            const VF v2 = hn::LoadU(df, B + i);
            const VF omega = Weight(SquaredDistance(v0, v1, v2, c0, c1, c2), vc, hn::Set(df, taps[k]));
            s0 = hn::Add(s0, hn::Mul(omega, v0));
            s1 = hn::Add(s1, hn::Mul(omega, v1));
            s2 = hn::Add(s2, hn::Mul(omega, v2));
            wsum = hn::Add(wsum, omega);
        }
        const VF r = hn::Div(hn::Set(df, 1.0f), wsum);
        hn::StoreInterleaved3(hn::Mul(s0, r), hn::Mul(s1, r), hn::Mul(s2, r), df, out + 3 * p);
    }
}

// Positions [from, to) of the row as three planes.
void Deinterleave(const float* in, std::int64_t from, std::int64_t to, float* L, float* A, float* B)
{
    for (std::int64_t i = from; i < to; ++i) {
        L[i - from] = in[3 * i + 0];
        A[i - from] = in[3 * i + 1];
        B[i - from] = in[3 * i + 2];
    }
}

} // namespace

void BilateralHorizontalRow(const float* in, float* out, std::int64_t length, const float* taps, std::int64_t n,
                            float c)
{
    const DF df;
    const auto lanes = static_cast<std::int64_t>(hn::Lanes(df));
    // Pixels p with n <= p < length - n use every tap; whole vectors of them
    // run in lanes, the rest pixel by pixel.
    const std::int64_t first = n;
    const std::int64_t vectorEnd = length - n >= first ? first + (length - n - first) / lanes * lanes : first;
    if (vectorEnd > first) {
        // The row goes to planes piece by piece through a window on the
        // stack: a piece of pixels and the n on either side that its taps
        // read. Windows too wide for it (n in the hundreds) take the heap.
        constexpr std::int64_t kWindow = 2048;
        const std::int64_t piece = (kWindow - 2 * n) / lanes * lanes;
        if (piece > 0) {
            alignas(64) float planes[3 * kWindow];
            for (std::int64_t p = first; p < vectorEnd; p += piece) {
                const std::int64_t count = vectorEnd - p < piece ? vectorEnd - p : piece;
                const std::int64_t base = p - n;
                Deinterleave(in, base, p + count + n, planes, planes + kWindow, planes + 2 * kWindow);
                HorizontalVectors(planes, planes + kWindow, planes + 2 * kWindow, base, out, p, count, taps, n, c);
            }
        } else {
            std::vector<float> planes(3 * static_cast<std::size_t>(length));
            float* L = planes.data();
            Deinterleave(in, 0, length, L, L + length, L + 2 * length);
            HorizontalVectors(L, L + length, L + 2 * length, 0, out, first, vectorEnd - first, taps, n, c);
        }
    }
    const std::int64_t head = first < length ? first : length;
    for (std::int64_t p = 0; p < head; ++p)
        HorizontalPixel(in, out, p, length, taps, n, c);
    for (std::int64_t p = vectorEnd > head ? vectorEnd : head; p < length; ++p)
        HorizontalPixel(in, out, p, length, taps, n, c);
}

void BilateralVerticalRow(const float* src, std::ptrdiff_t srcStride, std::int64_t rows, std::int64_t row, float* out,
                          std::size_t width, const float* taps, std::int64_t n, float c)
{
    const DF df;
    const std::size_t lanes = hn::Lanes(df);
    const TapRange used = UsedTaps(row, n, rows);
    const float* centre = SourceRow(src, srcStride, row);
    const VF vc = hn::Set(df, c);
    std::size_t x = 0;
    for (; x + lanes <= width; x += lanes) {
        VF c0, c1, c2;
        hn::LoadInterleaved3(df, centre + 3 * x, c0, c1, c2);
        VF s0 = hn::Zero(df), s1 = hn::Zero(df), s2 = hn::Zero(df), wsum = hn::Zero(df);
        for (std::int64_t k = used.kFirst; k < used.kEnd; ++k) {
            const float* in = SourceRow(src, srcStride, row - n + k) + 3 * x;
            VF v0, v1, v2;
            hn::LoadInterleaved3(df, in, v0, v1, v2);
            const VF omega = Weight(SquaredDistance(v0, v1, v2, c0, c1, c2), vc, hn::Set(df, taps[k]));
            s0 = hn::Add(s0, hn::Mul(omega, v0));
            s1 = hn::Add(s1, hn::Mul(omega, v1));
            s2 = hn::Add(s2, hn::Mul(omega, v2));
            wsum = hn::Add(wsum, omega);
        }
        const VF r = hn::Div(hn::Set(df, 1.0f), wsum);
        hn::StoreInterleaved3(hn::Mul(s0, r), hn::Mul(s1, r), hn::Mul(s2, r), df, out + 3 * x);
    }
    for (; x < width; ++x) {
        float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, wsum = 0.0f;
        for (std::int64_t k = used.kFirst; k < used.kEnd; ++k) {
            const float* s = SourceRow(src, srcStride, row - n + k) + 3 * x;
            const float omega = ScalarWeight(s, centre + 3 * x, taps[k], c);
            s0 += omega * s[0];
            s1 += omega * s[1];
            s2 += omega * s[2];
            wsum += omega;
        }
        const float r = 1.0f / wsum;
        out[3 * x + 0] = s0 * r;
        out[3 * x + 1] = s1 * r;
        out[3 * x + 2] = s2 * r;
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
    table.bilateralVerticalRow = &BilateralVerticalRow;
    return true;
#endif
}

} // namespace Quorvant::Simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace Quorvant::Simd {

HWY_EXPORT(FillBilateral);

bool FillBilateralRows(KernelTable& table, std::size_t target)
{
    const auto fill = HWY_DISPATCH_TABLE(FillBilateral)[target];
    return fill != nullptr && fill(table);
}

} // namespace Quorvant::Simd
#endif
