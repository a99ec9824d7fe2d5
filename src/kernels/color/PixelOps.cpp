#include "kernels/color/PixelOps.h"

#include <cstring>
#include <stdexcept>

#include "kernels/color/BytePictures.h"
#include "kernels/KernelTable.h"
#include "platform/ParallelFor.h"

namespace Quorvant {

void Fill(Image& image, const float value[3])
{
    const std::size_t width = image.width;
    const KernelTable& k = Kernels();
    if (image.format == Image::t_byte) {
        const std::uint8_t bytes[3] = {ToByte(value[0]), ToByte(value[1]), ToByte(value[2])};
        if (image.nChannels == 1) {
            // The whole buffer, row padding included, in one pass.
            const std::size_t size = image.ByteSize();
            if (size > 0)
                std::memset(image.data, bytes[0], size);
            return;
        }
        ParallelRows(image.height,
                     [&](std::int64_t y) { k.fillByteRow(image.Row(static_cast<std::uint32_t>(y)), width, bytes); });
        return;
    }
    const std::size_t channels = image.nChannels == 1 ? 1 : 3;
    ParallelRows(image.height, [&](std::int64_t y) {
        k.fillFloatRow(image.FloatRow(static_cast<std::uint32_t>(y)), width, channels, value);
    });
}

void ExtractChannel(Image& dst, const Image& src)
{
    dst.Allocate(src.format, 1, src.width, src.height, nullptr);
    dst.colorTag = src.colorTag == ct_lab ? ct_lightness : ct_single;
    if (src.format != Image::t_float)
        throw std::runtime_error("Image::ExtractChannel: not yet implemented for byte images");

    const KernelTable& k = Kernels();
    ParallelRows(src.height, [&](std::int64_t y) {
        const auto row = static_cast<std::uint32_t>(y);
        k.firstChannelRow(src.FloatRow(row), dst.FloatRow(row), src.width);
    });
}

void ScaleToBytes(Image& dst, const Image& src)
{
    // Allocate keeps an owned buffer of the right shape and replaces a view or
    // a buffer of any other shape.
    dst.Allocate(Image::t_byte, src.nChannels, src.width, src.height, nullptr);
    dst.colorTag = src.colorTag;
    const std::size_t samples = std::size_t{src.nChannels} * src.width;
    const KernelTable& k = Kernels();
    ParallelRows(src.height, [&](std::int64_t y) {
        const auto row = static_cast<std::uint32_t>(y);
        k.scaleToBytesRow(src.FloatRow(row), dst.Row(row), samples);
    });
}

void LightnessToBytes(Image& dst, const Image& src)
{
    dst.Allocate(Image::t_byte, src.nChannels, src.width, src.height, nullptr);
    dst.colorTag = src.colorTag;
    // Every sample is a lightness of its own: one grey byte each.
    const std::size_t samples = std::size_t{src.nChannels} * src.width;
    const KernelTable& k = Kernels();
    ParallelRows(src.height, [&](std::int64_t y) {
        const auto row = static_cast<std::uint32_t>(y);
        k.lightnessToGreyRow(src.FloatRow(row), dst.Row(row), samples, 1);
    });
}

void LightnessToGreyPicture(Image& dst, const Image& src)
{
    dst.Allocate(Image::t_byte, 3, src.width, src.height, nullptr);
    dst.colorTag = ct_rgb;
    const KernelTable& k = Kernels();
    ParallelRows(src.height, [&](std::int64_t y) {
        const auto row = static_cast<std::uint32_t>(y);
        k.lightnessToGreyRow(src.FloatRow(row), dst.Row(row), src.width, 3);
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
        if (src.format == Image::t_float)
            LightnessToBytes(dst, src);
        return;
    }
    // Tags the engine never produces leave dst as it is.
}

void ConvertBgrToLab(const Image& src, Image& dst)
{
    dst.colorTag = ct_lab;
    dst.Allocate(Image::t_float, 3, src.width, src.height, nullptr);
    const KernelTable& k = Kernels();
    ParallelRows(src.height, [&](std::int64_t y) {
        const auto row = static_cast<std::uint32_t>(y);
        k.bgrToLabRow(src.Row(row), dst.FloatRow(row), src.width);
    });
}

void ConvertLabToBgr(const Image& src, Image& dst)
{
    dst.colorTag = ct_rgb;
    dst.Allocate(Image::t_byte, 3, src.width, src.height, nullptr);
    const KernelTable& k = Kernels();
    ParallelRows(src.height, [&](std::int64_t y) {
        const auto row = static_cast<std::uint32_t>(y);
        k.labToBgrRow(src.FloatRow(row), dst.Row(row), src.width);
    });
}

void MultiplyLightness(const Image& edges, Image& picture)
{
    const KernelTable& k = Kernels();
    ParallelRows(picture.height, [&](std::int64_t y) {
        const auto row = static_cast<std::uint32_t>(y);
        k.multiplyLightnessRow(edges.FloatRow(row), picture.FloatRow(row), picture.width);
    });
}

void CopyImage(Image& dst, const Image& src)
{
    dst.Allocate(src.format, src.nChannels, src.width, src.height, nullptr);
    dst.colorTag = src.colorTag;
    if (!src.data || !dst.data)
        return;
    if (src.stride != dst.stride) {
        // A view laid out differently: the buffer as one block, as CopyFrom does.
        dst.CopyFrom(src);
        return;
    }
    // Whole rows, padding included: the same bytes as one copy of the buffer.
    CopyRows(src.data, src.stride, dst.data, dst.stride, static_cast<std::size_t>(dst.stride), dst.height, false);
}

void MergeLightness(const Image& edges, const Image& picture, Image& dst)
{
    dst.ReshapeLike(picture);
    const KernelTable& k = Kernels();
    const std::size_t rowBytes = std::size_t{Image::BytesPerSample(picture.format)} * picture.nChannels * picture.width;
    ParallelRows(picture.height, [&](std::int64_t y) {
        const auto row = static_cast<std::uint32_t>(y);
        std::memcpy(dst.Row(row), picture.Row(row), rowBytes);
        k.multiplyLightnessRow(edges.FloatRow(row), dst.FloatRow(row), dst.width);
    });
}

} // namespace Quorvant
