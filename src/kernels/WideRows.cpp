// The scalar rows of pictures of 16 bits a sample: to and from Lab by the
// arithmetic of the 8-bit rows (LabPixel.h) with 65535 for 255, float and
// byte samples widened to 16 bits, and the layouts handed over in memory.
#include <utility>

#include "kernels/LabPixel.h"
#include "kernels/ScalarKernels.h"

namespace Quorvant::Scalar {

namespace {

constexpr float kWordToUnit = 1.0f / 65535.0f;
constexpr float kWordTop = 65535.0f;

// Float to 16 bits: truncation toward zero, then clamping to 0..65535.
inline std::uint16_t ToWord(float v)
{
    if (!(v >= 1.0f))
        return 0;
    if (v >= kWordTop)
        return 65535;
    return static_cast<std::uint16_t>(v);
}

} // namespace

void Bgr16ToLabRow(const std::uint16_t* in, float* out, std::size_t width)
{
    for (std::size_t x = 0; x < width; ++x)
        LabPixel::FromBgr(in[3 * x + 0] * kWordToUnit, in[3 * x + 1] * kWordToUnit, in[3 * x + 2] * kWordToUnit,
                          out + 3 * x);
}

void LabToBgr16Row(const float* in, std::uint16_t* out, std::size_t width)
{
    for (std::size_t x = 0; x < width; ++x) {
        float bgr[3];
        LabPixel::ToBgr(in + 3 * x, bgr);
        for (int c = 0; c < 3; ++c)
            out[3 * x + c] = LabPixel::AbsToSample<std::uint16_t>(bgr[c], kWordTop);
    }
}

void ScaleToWordsRow(const float* in, std::uint16_t* out, std::size_t samples, float factor)
{
    for (std::size_t i = 0; i < samples; ++i)
        out[i] = ToWord(in[i] * factor);
}

void WidenBytesRow(const std::uint8_t* in, std::uint16_t* out, std::size_t samples)
{
    for (std::size_t i = 0; i < samples; ++i)
        out[i] = static_cast<std::uint16_t>(in[i] * 257);
}

void ToBgr16Row(const std::uint16_t* in, std::size_t channels, bool redFirst, std::uint16_t* out, std::size_t width)
{
    for (std::size_t x = 0; x < width; ++x, in += channels, out += 3) {
        if (channels == 1) {
            out[0] = out[1] = out[2] = in[0];
        } else {
            out[0] = in[redFirst ? 2 : 0];
            out[1] = in[1];
            out[2] = in[redFirst ? 0 : 2];
        }
    }
}

void SwapRedBlue16Row(std::uint16_t* row, std::size_t width)
{
    for (std::size_t x = 0; x < width; ++x)
        std::swap(row[3 * x], row[3 * x + 2]);
}

} // namespace Quorvant::Scalar
