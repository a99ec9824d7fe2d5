// Lab -> 8-bit blue, green, red in vectors: the scalar conversion's
// operations in its order (the lightness step in double, as there), so the
// bytes are its bytes. The way in (a power per channel) stays scalar.
#include <cstdint>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kernels/simd/ColorRowsSimd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "kernels/ScalarKernels.h"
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
template <class DU8, class VI> HWY_INLINE hn::Vec<DU8> Narrow4(DU8 d8, VI v0, VI v1, VI v2, VI v3)
{
    const hn::Half<DU8> dh;
    const hn::Half<decltype(dh)> dq;
    const auto low = hn::Combine(dh, hn::DemoteTo(dq, v1), hn::DemoteTo(dq, v0));
    const auto high = hn::Combine(dh, hn::DemoteTo(dq, v3), hn::DemoteTo(dq, v2));
    return hn::Combine(d8, high, low);
}

} // namespace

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
        hn::StoreInterleaved3(hn::DemoteTo(d8q, p.b), hn::DemoteTo(d8q, p.g), hn::DemoteTo(d8q, p.r), d8q,
                              out + 3 * x);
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

} // namespace Quorvant::Simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace Quorvant::Simd {

HWY_EXPORT(FillColor);

QUORVANT_SIMD_FILL_ROWS(FillColorRows, FillColor)

} // namespace Quorvant::Simd
#endif
