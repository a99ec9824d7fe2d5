#include "kernels/KernelTable.h"

#include "kernels/ScalarKernels.h"

namespace Quorvant {

namespace {

// Constant-initialised: filled when the library is loaded, before any code runs.
constinit const KernelTable kScalar = {
    &Scalar::GaussianHorizontalRow,
    &Scalar::GaussianVerticalRow,
    &Scalar::BilateralHorizontalRow,
    &Scalar::BilateralVerticalRow,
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
};

// The best table for this processor. A faster variant copies the scalar
// table and replaces the entries it accelerates, so that every entry is
// always filled.
const KernelTable& SelectKernels() { return kScalar; }

} // namespace

const KernelTable& ScalarKernelTable() { return kScalar; }

const KernelTable& Kernels()
{
    static const KernelTable& chosen = SelectKernels();
    return chosen;
}

std::vector<KernelVariant> KernelVariants() { return {{"scalar", &kScalar}}; }

} // namespace Quorvant
