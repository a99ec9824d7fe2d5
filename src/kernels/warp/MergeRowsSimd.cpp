// The rows of the warp stage's merge in vectors: the lightness modulation
// L <- E * L * 0.01 (the product first, as the scalar row has it), the
// extraction of channel 0 and the two together into a lightness row, bit for
// bit the scalar rows of DisplayRows.cpp.
#include <cstdint>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kernels/warp/MergeRowsSimd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "kernels/ScalarKernels.h"
#include "kernels/SimdTables.h"

HWY_BEFORE_NAMESPACE();
namespace Quorvant::Simd::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The single-lane target gains nothing here; processors without SSE4 take
// the scalar table.
#if HWY_TARGET != HWY_SCALAR

void MultiplyLightnessRow(const float* e, float* p, std::size_t width)
{
    const hn::ScalableTag<float> df;
    const std::size_t lanes = hn::Lanes(df);
    const auto hundredth = hn::Set(df, 0.01f);
    std::size_t x = 0;
    for (; x + lanes <= width; x += lanes) {
        hn::Vec<decltype(df)> L, a, b;
        hn::LoadInterleaved3(df, p + 3 * x, L, a, b);
        const auto product = hn::Mul(hn::LoadU(df, e + x), L);
        hn::StoreInterleaved3(hn::Mul(product, hundredth), a, b, df, p + 3 * x);
    }
    if (x < width)
        Scalar::MultiplyLightnessRow(e + x, p + 3 * x, width - x);
}

void FirstChannelRow(const float* in, float* out, std::size_t width)
{
    const hn::ScalableTag<float> df;
    const std::size_t lanes = hn::Lanes(df);
    std::size_t x = 0;
    for (; x + lanes <= width; x += lanes) {
        hn::Vec<decltype(df)> c0, c1, c2;
        hn::LoadInterleaved3(df, in + 3 * x, c0, c1, c2);
        hn::StoreU(c0, df, out + x);
    }
    if (x < width)
        Scalar::FirstChannelRow(in + 3 * x, out + x, width - x);
}

void MergedLightnessRow(const float* e, const float* lab, float* out, std::size_t width)
{
    const hn::ScalableTag<float> df;
    const std::size_t lanes = hn::Lanes(df);
    const auto hundredth = hn::Set(df, 0.01f);
    std::size_t x = 0;
    for (; x + lanes <= width; x += lanes) {
        hn::Vec<decltype(df)> L, a, b;
        hn::LoadInterleaved3(df, lab + 3 * x, L, a, b);
        const auto product = hn::Mul(hn::LoadU(df, e + x), L);
        hn::StoreU(hn::Mul(product, hundredth), df, out + x);
    }
    if (x < width)
        Scalar::MergedLightnessRow(e + x, lab + 3 * x, out + x, width - x);
}

#endif

bool FillMerge(KernelTable& table)
{
#if HWY_TARGET == HWY_SCALAR
    (void)table;
    return false;
#else
    table.multiplyLightnessRow = &MultiplyLightnessRow;
    table.firstChannelRow = &FirstChannelRow;
    table.mergedLightnessRow = &MergedLightnessRow;
    return true;
#endif
}

} // namespace Quorvant::Simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace Quorvant::Simd {

HWY_EXPORT(FillMerge);

QUORVANT_SIMD_FILL_ROWS(FillMergeRows, FillMerge)

} // namespace Quorvant::Simd
#endif
