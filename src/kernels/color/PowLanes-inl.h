// std::pow(x, y) of floats in vector lanes, giving the bits of this
// platform's powf (glibc 2.36 on x86-64) for positive normal x and a y with
// |y log2 x| below 126, the only case the Lab conversion's cube root meets:
// the library's double-precision logarithm and exponential (PowTables.h),
// operation by operation, rounded to float once at the end. The library
// picks a build with fused multiply-adds on processors that have them; over
// every positive normal float the fused and the separate forms give the same
// float, so each target takes Highway's MulAdd as it comes.
// tests/test_vector_pow.cpp compares the lanes with std::pow on every float
// the conversion can raise, bench/pow/PowExhaustive.cpp on every positive
// normal float; PowLanesMatchLibm (PowRows.h) checks a sample at start-up,
// so that with a different libm the scalar conversion stays.
//
// Included once per target from the files of this folder (Highway's
// foreach_target pattern), hence the toggling guard.
#if defined(QUORVANT_KERNELS_SIMD_POW_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef QUORVANT_KERNELS_SIMD_POW_LANES_INL_H_
#undef QUORVANT_KERNELS_SIMD_POW_LANES_INL_H_
#else
#define QUORVANT_KERNELS_SIMD_POW_LANES_INL_H_
#endif

#include <cstdint>

#include <hwy/highway.h>

#include "kernels/color/PowTables.h"

HWY_BEFORE_NAMESPACE();
namespace Quorvant::Simd::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The single-lane target lacks the half-vector operations used here.
#if HWY_TARGET != HWY_SCALAR

namespace pow_detail {

// table[index] for a table of kEntries, a multiple of the lanes: by permutes
// within vectors of the table where a vector holds 8 entries or more, by
// gathers on shorter vectors.
template <std::size_t kEntries, class D, class VI>
HWY_INLINE hn::Vec<D> Lookup(D d, const hn::TFromD<D>* table, VI index)
{
    constexpr std::size_t kLanes = hn::MaxLanes(D());
    if constexpr (kLanes < 8 || kEntries % kLanes != 0) {
        return hn::GatherIndex(d, table, index);
    } else {
        const hn::RebindToSigned<D> di;
        const auto within = hn::IndicesFromVec(d, hn::And(index, hn::Set(di, kLanes - 1)));
        hn::Vec<D> result = hn::TableLookupLanes(hn::Load(d, table), within);
        for (std::size_t block = 1; block < kEntries / kLanes; ++block) {
            const auto inBlock = hn::RebindMask(d, hn::Gt(index, hn::Set(di, block * kLanes - 1)));
            result = hn::IfThenElse(inBlock, hn::TableLookupLanes(hn::Load(d, table + block * kLanes), within), result);
        }
        return result;
    }
}

// x^y for half a float vector, from x's reduction done in 32-bit lanes: z
// the float of x's mantissa in [0x3f330000, 2 * that), k the power of two
// taken out, index the table interval of z.
template <class DD, class VH, class VI>
HWY_INLINE hn::Vec<DD> PowOfReduced(DD dd, VH z, VI k, VI index, double y)
{
    namespace T = PowTables;
    const hn::RebindToSigned<DD> di;
    const hn::RebindToUnsigned<DD> du;
    using VD = hn::Vec<DD>;

    // log2 x = log2(1 + r) + log2 c + k with r = z / c - 1.
    const auto interval = hn::PromoteTo(di, index);
    const VD invc = Lookup<16>(dd, T::kInverseCentre, interval);
    const VD logc = Lookup<16>(dd, T::kLog2Centre, interval);
    const VD r = hn::MulAdd(hn::PromoteTo(dd, z), invc, hn::Set(dd, -1.0));
    const VD y0 = hn::Add(logc, hn::PromoteTo(dd, k));
    const VD r2 = hn::Mul(r, r);
    VD p = hn::MulAdd(hn::Set(dd, T::kLog[0]), r, hn::Set(dd, T::kLog[1]));
    const VD q0 = hn::MulAdd(hn::Set(dd, T::kLog[2]), r, hn::Set(dd, T::kLog[3]));
    const VD r4 = hn::Mul(r2, r2);
    VD q = hn::MulAdd(hn::Set(dd, T::kLog[4]), r, y0);
    q = hn::MulAdd(q0, r2, q);
    const VD log2x = hn::MulAdd(p, r4, q);

    // 2^(y log2 x) = 2^(m/32) 2^s, with m the nearest integer to
    // 32 y log2 x, read from the shifted sum's low bits.
    const VD e = hn::Mul(hn::Set(dd, y), log2x);
    const VD shifted = hn::Add(e, hn::Set(dd, T::kExp2Shift));
    const auto m = hn::BitCast(du, shifted);
    const VD s = hn::Sub(e, hn::Sub(shifted, hn::Set(dd, T::kExp2Shift)));
    const auto entry = hn::BitCast(di, hn::And(m, hn::Set(du, 31)));
    const auto scaleBits = hn::Add(Lookup<32>(du, T::kExp2Bits, entry), hn::ShiftLeft<47>(m));
    const VD scale = hn::BitCast(dd, scaleBits);
    p = hn::MulAdd(hn::Set(dd, T::kExp2[0]), s, hn::Set(dd, T::kExp2[1]));
    const VD s2 = hn::Mul(s, s);
    const VD linear = hn::MulAdd(hn::Set(dd, T::kExp2[2]), s, hn::Set(dd, 1.0));
    return hn::Mul(hn::MulAdd(p, s2, linear), scale);
}

} // namespace pow_detail

// powf(x, y) on every lane whose x is a positive normal float, bit for bit;
// other lanes give some finite value or NaN, to be blended away.
template <class DF>
HWY_INLINE hn::Vec<DF> PowLanes(DF df, hn::Vec<DF> x, float y)
{
    const hn::RebindToUnsigned<DF> du;
    const hn::RebindToSigned<DF> di;
    const hn::Half<DF> dh;
    const hn::Half<decltype(di)> dhi;
    const hn::Repartition<double, DF> dd;

    const auto ix = hn::BitCast(du, x);
    const auto offset = hn::Sub(ix, hn::Set(du, PowTables::kLogOffset));
    const auto index = hn::BitCast(di, hn::And(hn::ShiftRight<19>(offset), hn::Set(du, 15)));
    const auto top = hn::And(offset, hn::Set(du, 0xff800000u));
    const auto z = hn::BitCast(df, hn::Sub(ix, top));
    const auto k = hn::ShiftRight<23>(hn::BitCast(di, top)); // arithmetic: k is negative below the offset

    const double yd = y;
    const auto low =
        pow_detail::PowOfReduced(dd, hn::LowerHalf(dh, z), hn::LowerHalf(dhi, k), hn::LowerHalf(dhi, index), yd);
    const auto high =
        pow_detail::PowOfReduced(dd, hn::UpperHalf(dh, z), hn::UpperHalf(dhi, k), hn::UpperHalf(dhi, index), yd);
    return hn::Combine(df, hn::DemoteTo(dh, high), hn::DemoteTo(dh, low));
}

#endif

} // namespace Quorvant::Simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // toggle guard
