#include "kernels/KernelTable.h"

#include <array>
#include <hwy/targets.h>

#include "kernels/ScalarKernels.h"
#include "kernels/SimdTables.h"

namespace Quorvant {

namespace {

// Constant-initialised: filled when the library is loaded, before any code
// runs. Each entry by its name, so that two of one signature cannot swap.
constinit const KernelTable kScalar = {
    .gaussianHorizontalRow = &Scalar::GaussianHorizontalRow,
    .gaussianVerticalRow = &Scalar::GaussianVerticalRow,
    .bilateralHorizontalRow = &Scalar::BilateralHorizontalRow,
    .bilateralVerticalTile = &Scalar::BilateralVerticalTile,
    .softQuantizeRow = &Scalar::SoftQuantizeRow,
    .softThresholdRow = &Scalar::SoftThresholdRow,
    .warpMapRow = &Scalar::WarpMapRow,
    .warpRow = &Scalar::WarpRow,
    .bgrToLabRow = &Scalar::BgrToLabRow,
    .labToBgrRow = &Scalar::LabToBgrRow,
    .scaleToBytesRow = &Scalar::ScaleToBytesRow,
    .lightnessToGreyRow = &Scalar::LightnessToGreyRow,
    .multiplyLightnessRow = &Scalar::MultiplyLightnessRow,
    .firstChannelRow = &Scalar::FirstChannelRow,
    .mergedLightnessRow = &Scalar::MergedLightnessRow,
    .fillFloatRow = &Scalar::FillFloatRow,
    .fillByteRow = &Scalar::FillByteRow,
    .bitmapRow = &Scalar::BitmapRow,
    .toBgrRow = &Scalar::ToBgrRow,
    .swapRedBlueRow = &Scalar::SwapRedBlueRow,
    .firstByteNotBelow = &Scalar::FirstByteNotBelow,
    .bgr16ToLabRow = &Scalar::Bgr16ToLabRow,
    .labToBgr16Row = &Scalar::LabToBgr16Row,
    .scaleToWordsRow = &Scalar::ScaleToWordsRow,
    .widenBytesRow = &Scalar::WidenBytesRow,
    .toBgr16Row = &Scalar::ToBgr16Row,
    .swapRedBlue16Row = &Scalar::SwapRedBlue16Row,
    .gaussianPairTile = &Scalar::GaussianPairTile,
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
        for (const Simd::VectorTarget& target : Simd::RunnableTargets()) {
            const std::size_t i = target.index;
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
            tables[count] = table;
            names[count] = target.name;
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
