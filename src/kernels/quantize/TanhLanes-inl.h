// The hyperbolic tangent of floats in vector lanes, giving the bits of this
// platform's tanhf (glibc 2.36 on x86-64, the classic single-precision
// algorithm built on its expm1f) for every input. Each lane takes the branch
// the C code takes for it; all branches are evaluated and blended by masks,
// each with the C code's float operations in its order, no fused
// multiply-add. bench/tanh/TanhExhaustive.cpp compares it with std::tanh on
// all 2^32 inputs; TanhLanesMatchLibm (TanhRows.h) checks a sample at
// start-up, so that with a different libm the scalar kernels stay.
//
// Included once per target from the files of this folder (Highway's
// foreach_target pattern), hence the toggling guard.
#if defined(QUORVANT_KERNELS_SIMD_TANH_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef QUORVANT_KERNELS_SIMD_TANH_LANES_INL_H_
#undef QUORVANT_KERNELS_SIMD_TANH_LANES_INL_H_
#else
#define QUORVANT_KERNELS_SIMD_TANH_LANES_INL_H_
#endif

#include <cstdint>

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace Quorvant::Simd::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
namespace tanh_detail {

// exp(x) - 1 as expm1f computes it, for the arguments tanh passes: x in
// [2, 44) (k from 3 to 63) and x in (-2, 0) (k from -3 to 0). Positive x
// below 2 and |x| of 27 ln 2 and more for negative x (expm1f's early
// returns) are not handled.
template <class DF>
HWY_INLINE hn::Vec<DF> Expm1ForTanh(DF df, hn::Vec<DF> x)
{
    const hn::RebindToSigned<DF> di;
    const hn::RebindToUnsigned<DF> du;
    using VF = hn::Vec<DF>;
    using VI = hn::Vec<decltype(di)>;
    const VF one = hn::Set(df, 1.0f);
    const VF half = hn::Set(df, 0.5f);

    const VI bits = hn::BitCast(di, x);
    const VI hx = hn::And(bits, hn::Set(di, 0x7fffffff));
    const auto negative = hn::RebindMask(df, hn::Lt(bits, hn::Zero(di)));

    // Argument reduction: x = k ln2 + (hi - lo), k = 0 for |x| <= ln2 / 2,
    // +-1 below 1.5 ln2, else invln2 * x +- 0.5 truncated (the C code's
    // conversion to int; here in float, the lanes' integer k taken from it).
    // With t = k the products t * ln2_hi and t * ln2_lo are the C code's
    // +-ln2_hi and +-ln2_lo for k = +-1, and 0 for k = 0 (x stays x).
    const auto reduce = hn::RebindMask(df, hn::Gt(hx, hn::Set(di, 0x3eb17218)));
    const auto nearOne = hn::RebindMask(df, hn::Lt(hx, hn::Set(di, 0x3F851592)));
    const VF rounding = hn::IfThenElse(negative, hn::Set(df, -0.5f), half);
    const VF tFar = hn::Trunc(hn::Add(hn::Mul(hn::Set(df, 1.4426950216e+00f), x), rounding));
    const VF tNear = hn::IfThenElse(negative, hn::Set(df, -1.0f), one);
    const VF t = hn::IfThenElseZero(reduce, hn::IfThenElse(nearOne, tNear, tFar));
    const VI k = hn::ConvertTo(di, t);
    const VF hi = hn::Sub(x, hn::Mul(t, hn::Set(df, 6.9313812256e-01f)));
    const VF lo = hn::Mul(t, hn::Set(df, 9.0580006145e-06f));
    const VF xr = hn::Sub(hi, lo);
    const VF c = hn::Sub(hn::Sub(hi, xr), lo);

    // x is now in the primary range.
    const VF hfx = hn::Mul(half, xr);
    const VF hxs = hn::Mul(xr, hfx);
    VF r1 = hn::Mul(hxs, hn::Set(df, -2.0109921195e-07f));
    r1 = hn::Mul(hxs, hn::Add(hn::Set(df, 4.0082177293e-06f), r1));
    r1 = hn::Mul(hxs, hn::Add(hn::Set(df, -7.9365076090e-05f), r1));
    r1 = hn::Mul(hxs, hn::Add(hn::Set(df, 1.5873016091e-03f), r1));
    r1 = hn::Mul(hxs, hn::Add(hn::Set(df, -3.3333335072e-02f), r1));
    r1 = hn::Add(one, r1);
    const VF tt = hn::Sub(hn::Set(df, 3.0f), hn::Mul(r1, hfx));
    const VF e = hn::Mul(hxs, hn::Div(hn::Sub(r1, tt), hn::Sub(hn::Set(df, 6.0f), hn::Mul(xr, tt))));

    // k = 0: x - (x e - hxs).
    const VF kZero = hn::Sub(xr, hn::Sub(hn::Mul(xr, e), hxs));
    // Otherwise e corrected by c, and hxs taken off.
    const VF e2 = hn::Sub(hn::Sub(hn::Mul(xr, hn::Sub(e, c)), c), hxs);
    // k = -1: 0.5 (x - e) - 0.5.
    const VF kMinusOne = hn::Sub(hn::Mul(half, hn::Sub(xr, e2)), half);
    // Else y = 2^k (1 - (e - x)) - 1 for k <= -2 and k > 56, 2^k ((1 - 2^-k)
    // - (e - x)) for k up to 22, 2^k ((x - (e + 2^-k)) + 1) for k from 23 to
    // 56; 2^k by adding k to the exponent field, 2^-k built from its bits.
    const VI ek = hn::Sub(hn::Set(di, 0x7f), k);
    const VF twoToMinusK = hn::BitCast(df, hn::ShiftLeft<23>(hn::BitCast(du, ek)));
    const auto far = hn::Or(hn::Lt(k, hn::Set(di, -1)), hn::Gt(k, hn::Set(di, 56)));
    const auto high = hn::Gt(k, hn::Set(di, 22));
    const VF base = hn::IfThenElse(hn::RebindMask(df, far), one, hn::Sub(one, twoToMinusK));
    const VF low = hn::Sub(base, hn::Sub(e2, xr));
    const VF upper = hn::Add(hn::Sub(xr, hn::Add(e2, twoToMinusK)), one);
    const VF y = hn::IfThenElse(hn::RebindMask(df, hn::AndNot(far, high)), upper, low);
    const VF scaled = hn::BitCast(df, hn::Add(hn::BitCast(du, y), hn::ShiftLeft<23>(hn::BitCast(du, k))));
    VF result = hn::IfThenElse(hn::RebindMask(df, far), hn::Sub(scaled, one), scaled);
    result = hn::IfThenElse(hn::RebindMask(df, hn::Eq(k, hn::Zero(di))), kZero, result);
    result = hn::IfThenElse(hn::RebindMask(df, hn::Eq(k, hn::Set(di, -1))), kMinusOne, result);
    // |x| < 2^-25: x itself.
    return hn::IfThenElse(hn::RebindMask(df, hn::Lt(hx, hn::Set(di, 0x33000000))), x, result);
}

} // namespace tanh_detail

// tanhf on every lane, bit for bit.
template <class DF>
HWY_INLINE hn::Vec<DF> TanhLanes(DF df, hn::Vec<DF> x)
{
    const hn::RebindToSigned<DF> di;
    using VF = hn::Vec<DF>;
    using VI = hn::Vec<decltype(di)>;
    const VF one = hn::Set(df, 1.0f);
    const VF two = hn::Set(df, 2.0f);

    const VI bits = hn::BitCast(di, x);
    const VI ix = hn::And(bits, hn::Set(di, 0x7fffffff));
    const auto negative = hn::RebindMask(df, hn::Lt(bits, hn::Zero(di)));
    // |x| >= 22 (NaN and infinities included): +-(1 - tiny), which is +-1.
    const auto saturated = hn::RebindMask(df, hn::Gt(ix, hn::Set(di, 0x41afffff)));
    const auto nanOrInfinite = hn::RebindMask(df, hn::Gt(ix, hn::Set(di, 0x7f7fffff)));
    // |x| < 2^-55, zero included: x (1 + x), which is x.
    const auto tiny = hn::RebindMask(df, hn::Lt(ix, hn::Set(di, 0x24000000)));
    const auto atLeastOne = hn::RebindMask(df, hn::Gt(ix, hn::Set(di, 0x3f7fffff)));

    // |x| >= 1: 1 - 2 / (expm1(2|x|) + 2); below: -t / (t + 2) for
    // t = expm1(-2|x|). Lanes of the other branches take |x| = 0.5, so
    // that no lane converts a NaN or a huge value to an integer.
    const VF ax = hn::IfThenElse(hn::Or(saturated, tiny), hn::Set(df, 0.5f), hn::Abs(x));
    const VF argument = hn::IfThenElse(atLeastOne, hn::Add(ax, ax), hn::Mul(hn::Set(df, -2.0f), ax));
    const VF t = tanh_detail::Expm1ForTanh(df, argument);
    const VF q = hn::Div(hn::IfThenElse(atLeastOne, two, hn::Neg(t)), hn::Add(t, two));
    VF z = hn::IfThenElse(atLeastOne, hn::Sub(one, q), q);
    z = hn::IfThenElse(saturated, hn::Set(df, 1.0f - 1.0e-30f), z);
    VF result = hn::IfThenElse(negative, hn::Neg(z), z);
    result = hn::IfThenElse(tiny, hn::Mul(x, hn::Add(one, x)), result);
    // NaN and infinities: 1 / x + 1, or 1 / x - 1 for a set sign bit.
    const VF reciprocal = hn::Div(one, x);
    const VF special = hn::IfThenElse(negative, hn::Sub(reciprocal, one), hn::Add(reciprocal, one));
    return hn::IfThenElse(nanOrInfinite, special, result);
}

} // namespace Quorvant::Simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // toggle guard
