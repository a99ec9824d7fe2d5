// 8-bit blue, green, red <-> Lab in vectors: the scalar conversions'
// operations in their order (the lightness step of the way out in double, as
// there), so the results are their results. The way in raises X, Y and Z to
// the power 1/3 by the lane form of the C library's powf (PowLanes-inl.h),
// and is used only where that gives the library's bits (PowRows.h).
#include <cstdint>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kernels/color/ColorRowsSimd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "kernels/color/LabPixel.h"
#include "kernels/ScalarKernels.h"
#include "kernels/color/PowLanes-inl.h"
#include "kernels/color/PowRows.h"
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

// (L + 16) / 116 as the scalar code has it: a float sum times a double.
HWY_INLINE VF LightnessToF(VF L)
{
    const DF df;
    const hn::Half<DF> dh;
    const hn::Repartition<double, DF> dd;
    const VF sum = hn::Add(L, hn::Set(df, 16.0f));
    const auto scale = hn::Set(dd, 1.0 / 116.0);
    const auto half = [&](hn::Vec<decltype(dh)> v) { return hn::DemoteTo(dh, hn::Mul(hn::PromoteTo(dd, v), scale)); };
    return hn::Combine(df, half(hn::UpperHalf(dh, sum)), half(hn::LowerHalf(dh, sum)));
}

// min(255, truncate(|v * 255|)), NaN giving 0, as 32-bit lanes.
HWY_INLINE hn::Vec<hn::RebindToSigned<DF>> AbsToByte(VF v)
{
    const DF df;
    const hn::RebindToSigned<DF> di;
    const VF scaled = hn::Abs(hn::Mul(v, hn::Set(df, 255.0f)));
    const auto below = hn::Lt(scaled, hn::Set(df, 255.0f));
    const auto isNan = hn::IsNaN(scaled);
    const auto big = hn::IfThenZeroElse(hn::RebindMask(di, isNan), hn::Set(di, 255));
    // Lanes of 255 and above (and NaN) are replaced before the conversion is used.
    const auto truncated = hn::ConvertTo(di, hn::IfThenElseZero(below, scaled));
    return hn::IfThenElse(hn::RebindMask(di, below), truncated, big);
}

// The three channel samples, as 32-bit lanes of 0 .. 255, of the pixels of
// one vector of Lab triples.
struct BgrLanes {
    hn::Vec<hn::RebindToSigned<DF>> b, g, r;
};

HWY_INLINE BgrLanes LabVectorToBgr(const float* in)
{
    const DF df;
    VF L, a, b;
    hn::LoadInterleaved3(df, in, L, a, b);
    const VF fy = LightnessToF(L);
    const VF fx = hn::Add(fy, hn::Mul(hn::Set(df, 0.002f), a));
    const VF fz = hn::Sub(fy, hn::Mul(hn::Set(df, 0.005f), b));
    const VF X = hn::Mul(hn::Mul(fx, fx), fx);
    const VF Y = hn::Mul(hn::Mul(fy, fy), fy);
    const VF Z = hn::Mul(hn::Mul(fz, fz), fz);
    const VF R = hn::Sub(hn::Sub(hn::Mul(hn::Set(df, 3.0799327f), X), hn::Mul(hn::Set(df, 1.53715f), Y)),
                         hn::Mul(hn::Set(df, 0.542782f), Z));
    const VF G = hn::Add(hn::Add(hn::Mul(hn::Set(df, -0.921235f), X), hn::Mul(hn::Set(df, 1.875991f), Y)),
                         hn::Mul(hn::Set(df, 0.04524426f), Z));
    const VF B = hn::Add(hn::Sub(hn::Mul(hn::Set(df, 0.052890975f), X), hn::Mul(hn::Set(df, 0.204043f), Y)),
                         hn::Mul(hn::Set(df, 1.1511515f), Z));
    return {AbsToByte(B), AbsToByte(G), AbsToByte(R)};
}

// Four vectors of 32-bit lanes of 0 .. 255 -> one full vector of bytes, in
// order (the values fit, so the saturating narrowing is exact).
template <class DU8, class VI>
HWY_INLINE hn::Vec<DU8> Narrow4(DU8 d8, VI v0, VI v1, VI v2, VI v3)
{
    const hn::Half<DU8> dh;
    const hn::Half<decltype(dh)> dq;
    const auto low = hn::Combine(dh, hn::DemoteTo(dq, v1), hn::DemoteTo(dq, v0));
    const auto high = hn::Combine(dh, hn::DemoteTo(dq, v3), hn::DemoteTo(dq, v2));
    return hn::Combine(d8, high, low);
}

// (r R + g G) + b B, as the scalar code sums it.
HWY_INLINE VF ApplyRow(const LabPixel::MatrixRow& m, VF R, VF G, VF B)
{
    const DF df;
    return hn::Add(hn::Add(hn::Mul(hn::Set(df, m.r), R), hn::Mul(hn::Set(df, m.g), G)), hn::Mul(hn::Set(df, m.b), B));
}

// t^(1/3) above the threshold, the linear branch below it.
HWY_INLINE VF LabF(VF t)
{
    const DF df;
    const VF linear = hn::Add(hn::Mul(hn::Set(df, LabPixel::kLinearSlope), t), hn::Set(df, LabPixel::kLinearOffset));
    return hn::IfThenElse(hn::Gt(t, hn::Set(df, LabPixel::kLabEpsilon)), PowLanes(df, t, LabPixel::kOneThird), linear);
}

// One vector of pixels, their samples as 32-bit lanes, to Lab triples at out.
template <class VI>
HWY_INLINE void BgrVectorToLab(VI b, VI g, VI r, float* out)
{
    const DF df;
    const VF unit = hn::Set(df, LabPixel::kByteToUnit);
    const VF B = hn::Mul(hn::ConvertTo(df, b), unit);
    const VF G = hn::Mul(hn::ConvertTo(df, g), unit);
    const VF R = hn::Mul(hn::ConvertTo(df, r), unit);
    const VF X = ApplyRow(LabPixel::kToX, R, G, B);
    const VF Y = ApplyRow(LabPixel::kToY, R, G, B);
    const VF Z = ApplyRow(LabPixel::kToZ, R, G, B);
    const VF fx = LabF(X);
    const VF fy = LabF(Y);
    const VF fz = LabF(Z);
    const VF L = hn::IfThenElse(
        hn::Gt(Y, hn::Set(df, LabPixel::kLabEpsilon)),
        hn::Sub(hn::Mul(hn::Set(df, LabPixel::kLightnessScale), fy), hn::Set(df, LabPixel::kLightnessOffset)),
        hn::Mul(hn::Set(df, LabPixel::kLinearLightness), Y));
    const VF a = hn::Mul(hn::Set(df, LabPixel::kAScale), hn::Sub(fx, fy));
    const VF bb = hn::Mul(hn::Set(df, LabPixel::kBScale), hn::Sub(fy, fz));
    hn::StoreInterleaved3(L, a, bb, df, out);
}

// Quarter q of a full vector of bytes, as 32-bit lanes.
template <int q, class V8>
HWY_INLINE hn::Vec<hn::RebindToSigned<DF>> Quarter(V8 v)
{
    const hn::RebindToSigned<DF> di;
    const hn::Repartition<std::uint8_t, DF> d8;
    const hn::Half<decltype(d8)> dh;
    const hn::Half<decltype(dh)> dq;
    const auto half = q < 2 ? hn::LowerHalf(dh, v) : hn::UpperHalf(dh, v);
    return hn::PromoteTo(di, q % 2 == 0 ? hn::LowerHalf(dq, half) : hn::UpperHalf(dq, half));
}

} // namespace

void BgrToLabRow(const std::uint8_t* in, float* out, std::size_t width)
{
    const DF df;
    const hn::RebindToSigned<DF> di;
    const hn::Repartition<std::uint8_t, DF> d8;
    const hn::Rebind<std::uint8_t, DF> d8q;
    const std::size_t lanes = hn::Lanes(df);
    std::size_t x = 0;
    // Four vectors of pixels at a time, read as whole byte vectors.
    for (; x + 4 * lanes <= width; x += 4 * lanes) {
        hn::Vec<decltype(d8)> b, g, r;
        hn::LoadInterleaved3(d8, in + 3 * x, b, g, r);
        BgrVectorToLab(Quarter<0>(b), Quarter<0>(g), Quarter<0>(r), out + 3 * x);
        BgrVectorToLab(Quarter<1>(b), Quarter<1>(g), Quarter<1>(r), out + 3 * (x + lanes));
        BgrVectorToLab(Quarter<2>(b), Quarter<2>(g), Quarter<2>(r), out + 3 * (x + 2 * lanes));
        BgrVectorToLab(Quarter<3>(b), Quarter<3>(g), Quarter<3>(r), out + 3 * (x + 3 * lanes));
    }
    for (; x + lanes <= width; x += lanes) {
        hn::Vec<decltype(d8q)> b, g, r;
        hn::LoadInterleaved3(d8q, in + 3 * x, b, g, r);
        BgrVectorToLab(hn::PromoteTo(di, b), hn::PromoteTo(di, g), hn::PromoteTo(di, r), out + 3 * x);
    }
    if (x < width)
        Scalar::BgrToLabRow(in + 3 * x, out + 3 * x, width - x);
}

void LabToBgrRow(const float* in, std::uint8_t* out, std::size_t width)
{
    const DF df;
    const hn::Repartition<std::uint8_t, DF> d8;
    const hn::Rebind<std::uint8_t, DF> d8q;
    const std::size_t lanes = hn::Lanes(df);
    std::size_t x = 0;
    // Four vectors of pixels at a time, stored as whole byte vectors.
    for (; x + 4 * lanes <= width; x += 4 * lanes) {
        const BgrLanes p0 = LabVectorToBgr(in + 3 * x);
        const BgrLanes p1 = LabVectorToBgr(in + 3 * (x + lanes));
        const BgrLanes p2 = LabVectorToBgr(in + 3 * (x + 2 * lanes));
        const BgrLanes p3 = LabVectorToBgr(in + 3 * (x + 3 * lanes));
        hn::StoreInterleaved3(Narrow4(d8, p0.b, p1.b, p2.b, p3.b), Narrow4(d8, p0.g, p1.g, p2.g, p3.g),
                              Narrow4(d8, p0.r, p1.r, p2.r, p3.r), d8, out + 3 * x);
    }
    for (; x + lanes <= width; x += lanes) {
        const BgrLanes p = LabVectorToBgr(in + 3 * x);
        hn::StoreInterleaved3(hn::DemoteTo(d8q, p.b), hn::DemoteTo(d8q, p.g), hn::DemoteTo(d8q, p.r), d8q, out + 3 * x);
    }
    if (x < width)
        Scalar::LabToBgrRow(in + 3 * x, out + 3 * x, width - x);
}

#endif

bool FillColor(KernelTable& table)
{
#if HWY_TARGET == HWY_SCALAR
    (void)table;
    return false;
#else
    table.labToBgrRow = &LabToBgrRow;
    return true;
#endif
}

bool FillColorIn(KernelTable& table)
{
#if HWY_TARGET == HWY_SCALAR
    (void)table;
    return false;
#else
    table.bgrToLabRow = &BgrToLabRow;
    return true;
#endif
}

} // namespace Quorvant::Simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace Quorvant::Simd {

HWY_EXPORT(FillColor);
HWY_EXPORT(FillColorIn);

bool FillColorRows(KernelTable& table, std::size_t target)
{
    const auto out = HWY_DISPATCH_TABLE(FillColor)[target];
    const auto in = HWY_DISPATCH_TABLE(FillColorIn)[target];
    if (out == nullptr || !out(table))
        return false;
    // Without the libm's pow bits the scalar way in stays.
    if (in != nullptr && PowLanesMatchLibm(target))
        in(table);
    return true;
}

} // namespace Quorvant::Simd
#endif
