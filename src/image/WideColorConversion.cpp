#include "image/LabPixel.h"
#include "image/PixelOps.h"
#include "image/WidePixelOps.h"
#include "platform/ParallelFor.h"

namespace Quorvant {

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

void Shape(WidePicture& out, const Image& src, std::uint8_t channels)
{
    out.width = src.width;
    out.height = src.height;
    out.channels = channels;
    out.samples.assign(static_cast<std::size_t>(src.width) * src.height * channels, 0);
}

std::uint16_t* OutRow(WidePicture& out, std::int64_t y)
{
    return out.samples.data() + static_cast<std::size_t>(y) * out.width * out.channels;
}

void LabToWide(const Image& src, WidePicture& out)
{
    Shape(out, src, 3);
    ParallelRows(src.height, [&](std::int64_t y) {
        const float* in = src.FloatRow(static_cast<std::uint32_t>(y));
        std::uint16_t* row = OutRow(out, y);
        for (std::uint32_t x = 0; x < src.width; ++x) {
            float bgr[3];
            LabPixel::ToBgr(in + 3 * x, bgr);
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = LabPixel::AbsToSample<std::uint16_t>(bgr[c], kWordTop);
        }
    });
}

// Every float sample times factor, as 16 bits.
void ScaleToWide(const Image& src, WidePicture& out, float factor)
{
    Shape(out, src, src.nChannels);
    const std::uint32_t samples = static_cast<std::uint32_t>(src.nChannels) * src.width;
    ParallelRows(src.height, [&](std::int64_t y) {
        const float* in = src.FloatRow(static_cast<std::uint32_t>(y));
        std::uint16_t* row = OutRow(out, y);
        for (std::uint32_t i = 0; i < samples; ++i)
            row[i] = ToWord(in[i] * factor);
    });
}

void WidenBytes(const Image& src, WidePicture& out)
{
    Shape(out, src, src.nChannels);
    const std::uint32_t samples = static_cast<std::uint32_t>(src.nChannels) * src.width;
    ParallelRows(src.height, [&](std::int64_t y) {
        const unsigned char* in = src.Row(static_cast<std::uint32_t>(y));
        std::uint16_t* row = OutRow(out, y);
        for (std::uint32_t i = 0; i < samples; ++i)
            row[i] = static_cast<std::uint16_t>(in[i] * 257);
    });
}

} // namespace

void ConvertBgr16ToLab(const std::uint16_t* pixels, std::uint32_t width, std::uint32_t height,
                       std::size_t strideBytes, Image& dst)
{
    dst.colorTag = ct_lab;
    dst.Allocate(Image::t_float, 3, width, height, nullptr);
    const unsigned char* base = reinterpret_cast<const unsigned char*>(pixels);
    ParallelRows(height, [&](std::int64_t y) {
        const auto* in = reinterpret_cast<const std::uint16_t*>(base + static_cast<std::size_t>(y) * strideBytes);
        float* out = dst.FloatRow(static_cast<std::uint32_t>(y));
        for (std::uint32_t x = 0; x < width; ++x)
            LabPixel::FromBgr(in[3 * x + 0] * kWordToUnit, in[3 * x + 1] * kWordToUnit, in[3 * x + 2] * kWordToUnit,
                              out + 3 * x);
    });
}

bool MakeWideImage(const Image& src, WidePicture& out)
{
    out = WidePicture();
    if (!src.data || src.width == 0 || src.height == 0)
        return false;
    if (src.format == Image::t_byte) {
        if (src.colorTag != ct_rgb)
            return false;
        WidenBytes(src, out);
        return true;
    }
    switch (src.colorTag) {
    case ct_lab:
        if (src.nChannels != 3)
            return false;
        LabToWide(src, out);
        return true;
    case ct_lightness:
        ScaleToWide(src, out, kWordTop / 100.0f);
        return true;
    case ct_rgb:
    case ct_single:
        ScaleToWide(src, out, kWordTop);
        return true;
    }
    return false;
}

bool MakeWideFinalPicture(const Image& src, WidePicture& out)
{
    if (src.colorTag == ct_lightness && src.format == Image::t_float && src.data) {
        // White with the lightness of the source: a grey picture.
        Image grey(src.width, src.height, "unspecified", nullptr, ct_rgb);
        const float white[3] = {100.0f, 0.0f, 0.0f};
        Fill(grey, white);
        MultiplyLightness(src, grey);
        grey.colorTag = ct_lab;
        return MakeWideImage(grey, out);
    }
    return MakeWideImage(src, out);
}

} // namespace Quorvant
