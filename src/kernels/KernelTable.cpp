#include "kernels/KernelTable.h"

#include <array>
#include <hwy/targets.h>

#include "kernels/ScalarKernels.h"
#include "kernels/simd/SimdTables.h"

namespace Quorvant {

namespace {

// Constant-initialised: filled when the library is loaded, before any code runs.
constinit const KernelTable kScalar = {
    &Scalar::GaussianHorizontalRow,
    &Scalar::GaussianVerticalRow,
    &Scalar::BilateralHorizontalRow,
    &Scalar::BilateralVerticalTile,
    &Scalar::SoftQuantizeRow,
    &Scalar::SoftThresholdRow,
    &Scalar::WarpMapRow,
    &Scalar::WarpRow,
    &Scalar::BgrToLabRow,
    &Scalar::LabToBgrRow,
    &Scalar::ScaleToBytesRow,
    &Scalar::LightnessToGreyRow,
    &Scalar::MultiplyLightnessRow,
    &Scalar::FirstChannelRow,
    &Scalar::FillFloatRow,
    &Scalar::FillByteRow,
    &Scalar::BitmapRow,
    &Scalar::ToBgrRow,
    &Scalar::SwapRedBlueRow,
    &Scalar::FirstByteNotBelow,
    &Scalar::Bgr16ToLabRow,
    &Scalar::LabToBgr16Row,
    &Scalar::ScaleToWordsRow,
    &Scalar::WidenBytesRow,
    &Scalar::ToBgr16Row,
    &Scalar::SwapRedBlue16Row,
    &Scalar::GaussianPairTile,
};

// One table per vector target that this build holds and the processor runs,
// best first; each starts as a copy of the scalar table, so that every entry
// is always filled, and the vector files replace the entries they accelerate.
struct VectorTables {
    static constexpr std::size_t kTargets = HWY_MAX_DYNAMIC_TARGETS + 1;
    std::array<KernelTable, kTargets> tables{};
    std::array<const char*, kTargets> names{};
    std::size_t count = 0;

    VectorTables()
    {
        // Highway's dispatch index i (1 = best) stands for its target bit
        // i + HWY_HIGHEST_TARGET_BIT - HWY_MAX_DYNAMIC_TARGETS; the last
        // index is the portable fallback, which every processor runs.
        const std::int64_t runs = HWY_CHOSEN_TARGET_SHIFT(hwy::SupportedTargets()) | HWY_CHOSEN_TARGET_MASK_SCALAR;
        for (std::size_t i = 1; i <= kTargets; ++i) {
            if (!((runs >> i) & 1))
                continue;
            KernelTable table = kScalar;
            bool filled = Simd::FillBilateralRows(table, i);
            filled = Simd::FillGaussianRows(table, i) || filled;
            filled = Simd::FillColorRows(table, i) || filled;
            filled = Simd::FillWarpRows(table, i) || filled;
            filled = Simd::FillMergeRows(table, i) || filled;
            filled = Simd::FillQuantizeRows(table, i) || filled;
            filled = Simd::FillGaussianPairRows(table, i) || filled;
            if (!filled)
                continue;
            const std::int64_t target =
                i == kTargets ? std::int64_t{HWY_EMU128}
                              : std::int64_t{1} << (i + HWY_HIGHEST_TARGET_BIT - HWY_MAX_DYNAMIC_TARGETS);
            tables[count] = table;
            names[count] = hwy::TargetName(target);
            ++count;
        }
    }
};

const VectorTables& Vectors()
{
    static const VectorTables vectors;
    return vectors;
}

// The best table for this processor: the first vector table, the scalar one
// when there is none.
const KernelTable& SelectKernels()
{
    const VectorTables& v = Vectors();
    return v.count > 0 ? v.tables[0] : kScalar;
}

} // namespace

const KernelTable& ScalarKernelTable() { return kScalar; }

const KernelTable& Kernels()
{
    static const KernelTable& chosen = SelectKernels();
    return chosen;
}

std::vector<KernelVariant> KernelVariants()
{
    std::vector<KernelVariant> variants = {{"scalar", &kScalar}};
    const VectorTables& v = Vectors();
    for (std::size_t i = 0; i < v.count; ++i)
        variants.push_back({v.names[i], &v.tables[i]});
    return variants;
}

} // namespace Quorvant
