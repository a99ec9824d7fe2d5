// The scalar rows of the display conversions and of the small whole-image
// operations: byte scaling, the lightness renderer, lightness modulation,
// channel extraction and fills.
#include "kernels/color/PixelOps.h"
#include "kernels/ScalarKernels.h"

namespace Quorvant::Scalar {

void ScaleToBytesRow(const float* in, std::uint8_t* out, std::size_t samples)
{
    for (std::size_t i = 0; i < samples; ++i) {
        const float scaled = in[i] * 255.0f;
        out[i] = ToByte(scaled);
    }
}

void LightnessToGreyRow(const float* lightness, std::uint8_t* grey, std::size_t width, std::size_t channels)
{
    // Lightness runs from 0 to 100: scaled like samples of 0 to 1 it would
    // show white wherever L exceeds 1, so 100 is white.
    for (std::size_t x = 0; x < width; ++x) {
        const float scaled = lightness[x] * 255.0f / 100.0f;
        const std::uint8_t byte = ToByte(scaled);
        for (std::size_t c = 0; c < channels; ++c)
            grey[channels * x + c] = byte;
    }
}

void MultiplyLightnessRow(const float* e, float* p, std::size_t width)
{
    for (std::size_t x = 0; x < width; ++x) {
        const float product = e[x] * p[3 * x];
        p[3 * x] = product * 0.01f;
    }
}

void FirstChannelRow(const float* in, float* out, std::size_t width)
{
    for (std::size_t x = 0; x < width; ++x)
        out[x] = in[3 * x];
}

void MergedLightnessRow(const float* e, const float* lab, float* out, std::size_t width)
{
    for (std::size_t x = 0; x < width; ++x) {
        const float product = e[x] * lab[3 * x];
        out[x] = product * 0.01f;
    }
}

void FillFloatRow(float* row, std::size_t width, std::size_t channels, const float* value)
{
    if (channels == 1) {
        for (std::size_t x = 0; x < width; ++x)
            row[x] = value[0];
        return;
    }
    for (std::size_t x = 0; x < width; ++x) {
        row[3 * x + 0] = value[0];
        row[3 * x + 1] = value[1];
        row[3 * x + 2] = value[2];
    }
}

void FillByteRow(std::uint8_t* row, std::size_t width, const std::uint8_t* value)
{
    for (std::size_t x = 0; x < width; ++x) {
        row[3 * x + 0] = value[0];
        row[3 * x + 1] = value[1];
        row[3 * x + 2] = value[2];
    }
}

} // namespace Quorvant::Scalar
