#include "kernels/PixelOps.h"

#include <cstring>
#include <stdexcept>

#include "platform/ParallelFor.h"

namespace Quorvant {

unsigned char ToByte(float v)
{
    // Truncation toward zero, then clamping: everything below 1 (negatives and
    // NaN included) is 0, everything from 255 up is 255. Comparing before the
    // conversion keeps out-of-range floats away from the integer cast.
    if (!(v >= 1.0f))
        return 0;
    if (v >= 255.0f)
        return 255;
    return static_cast<unsigned char>(v);
}

void Fill(Image& image, const float value[3])
{
    const std::uint32_t width = image.width;
    if (image.format == Image::t_byte) {
        const unsigned char b0 = ToByte(value[0]);
        const unsigned char b1 = ToByte(value[1]);
        const unsigned char b2 = ToByte(value[2]);
        if (image.nChannels == 1) {
            // The whole buffer, row padding included, in one pass.
            const std::size_t bytes = image.ByteSize();
            if (bytes > 0)
                std::memset(image.data, b0, bytes);
            return;
        }
        ParallelRows(image.height, [&](std::int64_t y) {
            unsigned char* row = image.Row(static_cast<std::uint32_t>(y));
            for (std::uint32_t x = 0; x < width; ++x) {
                row[3 * x + 0] = b0;
                row[3 * x + 1] = b1;
                row[3 * x + 2] = b2;
            }
        });
        return;
    }

    if (image.nChannels == 1) {
        const float v = value[0];
        ParallelRows(image.height, [&](std::int64_t y) {
            float* row = image.FloatRow(static_cast<std::uint32_t>(y));
            for (std::uint32_t x = 0; x < width; ++x)
                row[x] = v;
        });
        return;
    }
    const float v0 = value[0], v1 = value[1], v2 = value[2];
    ParallelRows(image.height, [&](std::int64_t y) {
        float* row = image.FloatRow(static_cast<std::uint32_t>(y));
        for (std::uint32_t x = 0; x < width; ++x) {
            row[3 * x + 0] = v0;
            row[3 * x + 1] = v1;
            row[3 * x + 2] = v2;
        }
    });
}

void ExtractChannel(Image& dst, const Image& src)
{
    dst.Allocate(src.format, 1, src.width, src.height, nullptr);
    dst.colorTag = src.colorTag == ct_lab ? ct_lightness : ct_single;
    if (src.format != Image::t_float)
        throw std::runtime_error("Image::ExtractChannel: not yet implemented for byte images");

    const std::uint32_t width = src.width;
    ParallelRows(src.height, [&](std::int64_t y) {
        const float* in = src.FloatRow(static_cast<std::uint32_t>(y));
        float* out = dst.FloatRow(static_cast<std::uint32_t>(y));
        for (std::uint32_t x = 0; x < width; ++x)
            out[x] = in[3 * x];
    });
}

namespace {
// dst becomes src's samples, each turned into a byte by toByte.
template <typename ToDisplayByte> void ConvertToBytes(Image& dst, const Image& src, ToDisplayByte toByte)
{
    // Allocate keeps an owned buffer of the right shape and replaces a view or
    // a buffer of any other shape.
    dst.Allocate(Image::t_byte, src.nChannels, src.width, src.height, nullptr);
    dst.colorTag = src.colorTag;

    const std::uint32_t samples = static_cast<std::uint32_t>(src.nChannels) * src.width;
    ParallelRows(src.height, [&](std::int64_t y) {
        const float* in = src.FloatRow(static_cast<std::uint32_t>(y));
        unsigned char* out = dst.Row(static_cast<std::uint32_t>(y));
        for (std::uint32_t i = 0; i < samples; ++i)
            out[i] = toByte(in[i]);
    });
}
} // namespace

void ScaleToBytes(Image& dst, const Image& src)
{
    ConvertToBytes(dst, src, [](float v) {
        const float scaled = v * 255.0f;
        return ToByte(scaled);
    });
}

void LightnessToBytes(Image& dst, const Image& src)
{
    ConvertToBytes(dst, src, [](float v) {
        const float scaled = v * 255.0f / 100.0f;
        return ToByte(scaled);
    });
}

void MakeDisplayImage(const Image& src, Image& dst)
{
    switch (src.colorTag) {
    case ct_rgb:
        if (src.format == Image::t_byte)
            dst.Wrap(src.width, src.height, src.nChannels, src.format, src.stride, src.data, src.colorTag);
        else
            ScaleToBytes(dst, src);
        return;
    case ct_lab:
        // Lab is always float; a byte image tagged Lab has no float pixels to
        // convert, and reading it as floats would run past its buffer.
        if (src.format == Image::t_float)
            ConvertLabToBgr(src, dst);
        return;
    case ct_single:
        if (src.format == Image::t_float)
            ScaleToBytes(dst, src);
        return;
    case ct_lightness:
        // Lightness runs from 0 to 100: scaled like samples of 0 to 1 it would
        // show white wherever L exceeds 1, so it is shown as grey with 100 white.
        if (src.format == Image::t_float)
            LightnessToBytes(dst, src);
        return;
    }
    // Tags the engine never produces leave dst as it is.
}

void MultiplyLightness(const Image& edges, Image& picture)
{
    const std::uint32_t width = picture.width;
    ParallelRows(picture.height, [&](std::int64_t y) {
        const float* e = edges.FloatRow(static_cast<std::uint32_t>(y));
        float* p = picture.FloatRow(static_cast<std::uint32_t>(y));
        for (std::uint32_t x = 0; x < width; ++x) {
            const float product = e[x] * p[3 * x];
            p[3 * x] = product * 0.01f;
        }
    });
}

} // namespace Quorvant
