// 8-bit blue-green-red <-> float CIE L*a*b*. sRGB primaries and the D65 white
// point, but no gamma: the 8-bit values are taken as linear on the way in, and
// the way back cubes every value (no linear branch).
#include "image/LabPixel.h"
#include "image/PixelOps.h"
#include "platform/ParallelFor.h"

namespace Quorvant {

namespace {

constexpr float kByteToUnit = 0.003921569f;  // 1/255

// Gives dst an owned buffer of this shape unless it already has one.
inline void ShapeDestination(Image& dst, const Image& src, Image::Format format)
{
    dst.Allocate(format, 3, src.width, src.height, nullptr);
}

} // namespace

void ConvertBgrToLab(const Image& src, Image& dst)
{
    dst.colorTag = ct_lab;
    ShapeDestination(dst, src, Image::t_float);

    const std::uint32_t width = src.width;
    ParallelRows(src.height, [&](std::int64_t y) {
        const unsigned char* in = src.Row(static_cast<std::uint32_t>(y));
        float* out = dst.FloatRow(static_cast<std::uint32_t>(y));
        for (std::uint32_t x = 0; x < width; ++x) {
            const float B = in[3 * x + 0] * kByteToUnit;
            const float G = in[3 * x + 1] * kByteToUnit;
            const float R = in[3 * x + 2] * kByteToUnit;

            LabPixel::FromBgr(B, G, R, out + 3 * x);
        }
    });
}

void ConvertLabToBgr(const Image& src, Image& dst)
{
    dst.colorTag = ct_rgb;
    ShapeDestination(dst, src, Image::t_byte);

    const std::uint32_t width = src.width;
    ParallelRows(src.height, [&](std::int64_t y) {
        const float* in = src.FloatRow(static_cast<std::uint32_t>(y));
        unsigned char* out = dst.Row(static_cast<std::uint32_t>(y));
        for (std::uint32_t x = 0; x < width; ++x) {
            float bgr[3];
            LabPixel::ToBgr(in + 3 * x, bgr);
            out[3 * x + 0] = LabPixel::AbsToSample<unsigned char>(bgr[0], 255.0f);
            out[3 * x + 1] = LabPixel::AbsToSample<unsigned char>(bgr[1], 255.0f);
            out[3 * x + 2] = LabPixel::AbsToSample<unsigned char>(bgr[2], 255.0f);
        }
    });
}

} // namespace Quorvant
