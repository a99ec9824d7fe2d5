#include "kernels/color/WidePixelOps.h"

#include <type_traits>

#include "kernels/KernelTable.h"
#include "kernels/color/PixelOps.h"
#include "platform/ParallelFor.h"

namespace Quorvant {

namespace {

constexpr float kWordTop = 65535.0f;

template <typename Sample>
Sample* RowOf(Sample* base, std::ptrdiff_t strideBytes, std::int64_t y)
{
    using Byte = std::conditional_t<std::is_const_v<Sample>, const unsigned char, unsigned char>;
    return reinterpret_cast<Sample*>(reinterpret_cast<Byte*>(base) + static_cast<std::ptrdiff_t>(y) * strideBytes);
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
    const KernelTable& k = Kernels();
    ParallelRows(src.height, [&](std::int64_t y) {
        k.labToBgr16Row(src.FloatRow(static_cast<std::uint32_t>(y)), OutRow(out, y), src.width);
    });
}

// Every float sample times factor, as 16 bits.
void ScaleToWide(const Image& src, WidePicture& out, float factor)
{
    Shape(out, src, src.nChannels);
    const std::size_t samples = static_cast<std::size_t>(src.nChannels) * src.width;
    const KernelTable& k = Kernels();
    ParallelRows(src.height, [&](std::int64_t y) {
        k.scaleToWordsRow(src.FloatRow(static_cast<std::uint32_t>(y)), OutRow(out, y), samples, factor);
    });
}

void WidenBytes(const Image& src, WidePicture& out)
{
    Shape(out, src, src.nChannels);
    const std::size_t samples = static_cast<std::size_t>(src.nChannels) * src.width;
    const KernelTable& k = Kernels();
    ParallelRows(src.height, [&](std::int64_t y) {
        k.widenBytesRow(src.Row(static_cast<std::uint32_t>(y)), OutRow(out, y), samples);
    });
}

} // namespace

void ConvertBgr16ToLab(const std::uint16_t* pixels, std::uint32_t width, std::uint32_t height, std::size_t strideBytes,
                       Image& dst)
{
    dst.colorTag = ct_lab;
    dst.Allocate(Image::t_float, 3, width, height, nullptr);
    const KernelTable& k = Kernels();
    ParallelRows(height, [&](std::int64_t y) {
        k.bgr16ToLabRow(RowOf(pixels, static_cast<std::ptrdiff_t>(strideBytes), y),
                        dst.FloatRow(static_cast<std::uint32_t>(y)), width);
    });
}

void WordPixelsToBgr(const std::uint16_t* pixels, std::ptrdiff_t strideBytes, std::size_t channels, bool redFirst,
                     std::size_t width, std::size_t rows, std::uint16_t* bgr, std::ptrdiff_t bgrStrideBytes)
{
    const KernelTable& k = Kernels();
    ParallelRows(static_cast<std::int64_t>(rows), [&](std::int64_t y) {
        k.toBgr16Row(RowOf(pixels, strideBytes, y), channels, redFirst, RowOf(bgr, bgrStrideBytes, y), width);
    });
}

void SwapRedBlueWords(std::uint16_t* pixels, std::ptrdiff_t strideBytes, std::size_t width, std::size_t rows)
{
    const KernelTable& k = Kernels();
    ParallelRows(static_cast<std::int64_t>(rows),
                 [&](std::int64_t y) { k.swapRedBlue16Row(RowOf(pixels, strideBytes, y), width); });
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
    case ct_lightness: ScaleToWide(src, out, kWordTop / 100.0f); return true;
    case ct_rgb:
    case ct_single: ScaleToWide(src, out, kWordTop); return true;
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
