// 8-bit blue-green-red <-> float CIE L*a*b*, one row per call, by the
// per-pixel arithmetic of LabPixel.h (shared with the 16-bit rows).
#include "kernels/LabPixel.h"
#include "kernels/ScalarKernels.h"

namespace Quorvant::Scalar {

void BgrToLabRow(const std::uint8_t* in, float* out, std::size_t width)
{
    for (std::size_t x = 0; x < width; ++x)
        LabPixel::FromBgr(in[3 * x + 0] * LabPixel::kByteToUnit, in[3 * x + 1] * LabPixel::kByteToUnit,
                          in[3 * x + 2] * LabPixel::kByteToUnit, out + 3 * x);
}

void LabToBgrRow(const float* in, std::uint8_t* out, std::size_t width)
{
    for (std::size_t x = 0; x < width; ++x) {
        float bgr[3];
        LabPixel::ToBgr(in + 3 * x, bgr);
        out[3 * x + 0] = LabPixel::AbsToSample<std::uint8_t>(bgr[0], 255.0f);
        out[3 * x + 1] = LabPixel::AbsToSample<std::uint8_t>(bgr[1], 255.0f);
        out[3 * x + 2] = LabPixel::AbsToSample<std::uint8_t>(bgr[2], 255.0f);
    }
}

} // namespace Quorvant::Scalar
