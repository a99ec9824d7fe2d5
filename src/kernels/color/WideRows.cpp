// The scalar rows of pictures of 16 bits a sample: to and from Lab by the
// arithmetic of the 8-bit rows (LabPixel.h) with 65535 for 255, float and
// byte samples widened to 16 bits, and the layouts handed over in memory;
// the rows the 8-bit pictures share come from SampleRows.h.
#include "kernels/color/SampleRows.h"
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
    SampleRows::BgrToLab(in, out, width, kWordToUnit);
}

void LabToBgr16Row(const float* in, std::uint16_t* out, std::size_t width)
{
    SampleRows::LabToBgr(in, out, width, kWordTop);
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
    SampleRows::ToBgr(in, channels, redFirst, out, width);
}

void SwapRedBlue16Row(std::uint16_t* row, std::size_t width) { SampleRows::SwapRedBlue(row, width); }

} // namespace Quorvant::Scalar
