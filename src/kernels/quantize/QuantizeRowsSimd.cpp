// The soft quantization and soft threshold rows in vectors: one pixel per
// lane, the scalar kernels' float operations in their order, and the tanh of
// TanhLanes-inl.h, which gives std::tanh's bits. The table takes these
// entries only where that holds for the libm at hand (TanhLanesMatchLibm).
#include <cmath>
#include <cstdint>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kernels/quantize/QuantizeRowsSimd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "kernels/ScalarKernels.h"
#include "kernels/SimdTables.h"
#include "kernels/quantize/TanhLanes-inl.h"
#include "kernels/quantize/TanhRows.h"

HWY_BEFORE_NAMESPACE();
namespace Quorvant::Simd::HWY_NAMESPACE {

// The single-lane target lacks the interleaved loads these kernels use;
// processors without SSE4 take the scalar table.
#if HWY_TARGET != HWY_SCALAR

namespace {

using DF = hn::ScalableTag<float>;
using VF = hn::Vec<DF>;

// Pixels taken through the L planes at a time.
constexpr std::size_t kPiece = 512;

// The band constants as lanes. The scalar clamp compares the float centre
// with the double top centre: centre >= top exactly when centre reaches the
// smallest float not below top.
struct BandLanes {
    VF band, half, low, sharpRange, sobel, topReached, topCentre;

    explicit BandLanes(const QuantizeBands& q)
    {
        const DF df;
        float reached = static_cast<float>(q.top);
        if (static_cast<double>(reached) < q.top)
            reached = std::nextafter(reached, INFINITY);
        band = hn::Set(df, q.band);
        half = hn::Set(df, q.half);
        low = hn::Set(df, q.low);
        sharpRange = hn::Set(df, q.sharpRange);
        sobel = hn::Set(df, q.sobel);
        topReached = hn::Set(df, reached);
        topCentre = hn::Set(df, static_cast<float>(q.top));
    }
};

// The L samples of count pixels of 3 floats.
void LightnessPlane(const float* pixels, float* plane, std::size_t count)
{
    const DF df;
    const std::size_t lanes = hn::Lanes(df);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        VF L, A, B;
        hn::LoadInterleaved3(df, pixels + 3 * i, L, A, B);
        hn::StoreU(L, df, plane + i);
    }
    for (; i < count; ++i)
        plane[i] = pixels[3 * i];
}

// Pixel x of the row from the planes (each starting at pixel x - 1).
template <bool kUseGradient>
HWY_INLINE void QuantizeVector(const float* La, const float* Lc, const float* Lb, const float* c, float* d,
                               const BandLanes& q)
{
    const DF df;
    VF L, A, B;
    hn::LoadInterleaved3(df, c, L, A, B);
    VF sharp = q.low;
    if constexpr (kUseGradient) {
        const VF two = hn::Set(df, 2.0f);
        const VF al = hn::LoadU(df, La), am = hn::LoadU(df, La + 1), ar = hn::LoadU(df, La + 2);
        const VF cl = hn::LoadU(df, Lc), cr = hn::LoadU(df, Lc + 2);
        const VF bl = hn::LoadU(df, Lb), bm = hn::LoadU(df, Lb + 1), br = hn::LoadU(df, Lb + 2);
        const VF gx = hn::Add(hn::Add(hn::Sub(ar, al), hn::Mul(two, hn::Sub(cr, cl))), hn::Sub(br, bl));
        const VF gy = hn::Add(hn::Add(hn::Sub(bl, al), hn::Mul(two, hn::Sub(bm, am))), hn::Sub(br, ar));
        VF g = hn::Sqrt(hn::Add(hn::Mul(gx, gx), hn::Mul(gy, gy)));
        g = hn::IfThenElse(hn::Lt(q.sobel, g), q.sobel, g);
        sharp = hn::Add(q.low, hn::Div(hn::Mul(q.sharpRange, g), q.sobel));
    }
    const VF k = hn::Floor(hn::Add(hn::Div(L, q.band), hn::Set(df, 0.5f)));
    VF centre = hn::Mul(k, q.band);
    centre = hn::IfThenElse(hn::Ge(centre, q.topReached), q.topCentre, centre);
    const VF th = TanhLanes(df, hn::Div(hn::Mul(sharp, hn::Sub(L, centre)), q.half));
    hn::StoreInterleaved3(hn::Add(centre, hn::Mul(q.half, th)), A, B, df, d);
}

// Interior pixels [first, first + count) of the row, count at least a
// vector: the last vector is moved back to end with the row, recomputing a
// few pixels with the same result.
template <bool kUseGradient>
void QuantizePiece(const float* a, const float* c, const float* b, float* d, std::size_t first, std::size_t count,
                   const BandLanes& q)
{
    const DF df;
    const std::size_t lanes = hn::Lanes(df);
    // The planes hold pixels first - 1 to first + count.
    HWY_ALIGN float La[kPiece + 2], Lc[kPiece + 2], Lb[kPiece + 2];
    const std::size_t from = 3 * (first - 1);
    if constexpr (kUseGradient) {
        LightnessPlane(a + from, La, count + 2);
        LightnessPlane(b + from, Lb, count + 2);
    }
    LightnessPlane(c + from, Lc, count + 2);
    for (std::size_t j = 0;; j += lanes) {
        if (j + lanes > count) {
            if (j >= count)
                break;
            j = count - lanes;
        }
        const std::size_t at = 3 * (first + j);
        QuantizeVector<kUseGradient>(La + j, Lc + j, Lb + j, c + at, d + at, q);
    }
}

template <bool kUseGradient>
void QuantizeInterior(const float* a, const float* c, const float* b, float* d, std::size_t width, const BandLanes& q)
{
    const std::size_t end = width - 1; // interior pixels are 1 .. width - 2
    for (std::size_t first = 1; first < end; first += kPiece) {
        std::size_t count = end - first < kPiece ? end - first : kPiece;
        const std::size_t lanes = hn::Lanes(DF());
        if (count < lanes) { // a short last piece starts earlier
            first = end - lanes;
            count = lanes;
        }
        QuantizePiece<kUseGradient>(a, c, b, d, first, count, q);
    }
}

} // namespace

void SoftQuantizeRow(const float* a, const float* c, const float* b, float* d, std::size_t width,
                     const QuantizeBands& q)
{
    const DF df;
    if (width < hn::Lanes(df) + 2) { // fewer interior pixels than lanes
        Scalar::SoftQuantizeRow(a, c, b, d, width, q);
        return;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        d[i] = c[i];
        d[3 * (width - 1) + i] = c[3 * (width - 1) + i];
    }
    const BandLanes lanes(q);
    if (q.useGradient)
        QuantizeInterior<true>(a, c, b, d, width, lanes);
    else
        QuantizeInterior<false>(a, c, b, d, width, lanes);
}

void SoftThresholdRow(const float* c, const float* u, float* e, std::size_t width, const ThresholdCurve& curve)
{
    const DF df;
    const std::size_t lanes = hn::Lanes(df);
    const VF scale = hn::Set(df, curve.scale);
    const VF zeroLevel = hn::Set(df, curve.zeroLevel);
    const VF slope = hn::Set(df, curve.slope);
    const VF white = hn::Set(df, curve.white);
    const VF range = hn::Set(df, curve.range);
    const VF whiteOut = hn::Set(df, curve.whiteOut);
    const VF hundredth = hn::Set(df, 0.01f);
    const VF hundred = hn::Set(df, 100.0f);
    std::size_t x = 0;
    for (; x + lanes <= width; x += lanes) {
        const VF cv = hn::LoadU(df, c + x);
        const VF uv = hn::LoadU(df, u + x);
        const VF dv = hn::Sub(hn::Mul(hn::Sub(cv, hn::Mul(scale, uv)), hundredth), zeroLevel);
        const VF t = hn::Mul(dv, slope);
        // A NaN t fails the test and comes out white, as in the scalar kernel.
        const auto dark = hn::Le(t, hn::Zero(df));
        const VF value = hn::Mul(hn::Add(white, hn::Mul(range, TanhLanes(df, t))), hundred);
        hn::StoreU(hn::IfThenElse(dark, value, whiteOut), df, e + x);
    }
    if (x < width)
        Scalar::SoftThresholdRow(c + x, u + x, e + x, width - x, curve);
}

#endif

bool FillQuantize(KernelTable& table)
{
#if HWY_TARGET == HWY_SCALAR
    (void)table;
    return false;
#else
    table.softQuantizeRow = &SoftQuantizeRow;
    table.softThresholdRow = &SoftThresholdRow;
    return true;
#endif
}

} // namespace Quorvant::Simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace Quorvant::Simd {

HWY_EXPORT(FillQuantize);

bool FillQuantizeRows(KernelTable& table, std::size_t target)
{
    const auto fill = HWY_DISPATCH_TABLE(FillQuantize)[target];
    // Without the libm's tanh bits the scalar kernels stay.
    return fill != nullptr && TanhLanesMatchLibm(target) && fill(table);
}

} // namespace Quorvant::Simd
#endif
