// 8-bit blue-green-red <-> float CIE L*a*b*, one row per call, by the rows
// the 16-bit pictures share (SampleRows.h).
#include "kernels/color/SampleRows.h"
#include "kernels/ScalarKernels.h"

namespace Quorvant::Scalar {

void BgrToLabRow(const std::uint8_t* in, float* out, std::size_t width)
{
    SampleRows::BgrToLab(in, out, width, LabPixel::kByteToUnit);
}

void LabToBgrRow(const float* in, std::uint8_t* out, std::size_t width)
{
    SampleRows::LabToBgr(in, out, width, 255.0f);
}

} // namespace Quorvant::Scalar
