#include "io/MemoryPicture.h"

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>

#include "image/Image.h"
#include "io/PictureLimits.h"
#include "kernels/color/BytePictures.h"

namespace Quorvant {

int MemoryLayoutChannels(int layout)
{
    switch (layout) {
    case ml_grey: return 1;
    case ml_bgr:
    case ml_rgb: return 3;
    case ml_bgra:
    case ml_rgba: return 4;
    default: return 0;
    }
}

std::string CheckMemoryPicture(const unsigned char* pixels, int width, int height, int stride, int layout)
{
    char text[256];
    if (!pixels)
        return "no pixels given (null pointer)";
    if (width <= 0 || height <= 0) {
        std::snprintf(text, sizeof text,
                      "a picture of %d x %d pixels has no pixels (width and height must be at least 1)", width, height);
        return text;
    }
    const int channels = MemoryLayoutChannels(layout);
    if (channels == 0) {
        std::snprintf(text, sizeof text,
                      "unknown pixel layout %d (use QVT_GREY, QVT_BGR, QVT_RGB, QVT_BGRA or QVT_RGBA)", layout);
        return text;
    }
    // The widest row the engine keeps is the Lab picture's: 3 floats a pixel,
    // with a 32-bit stride. Its whole buffer must fit the address space.
    const long long labRow = 12LL * width;
    std::size_t labBytes = 0;
    if (labRow > INT32_MAX ||
        __builtin_mul_overflow(static_cast<std::size_t>(labRow), static_cast<std::size_t>(height), &labBytes)) {
        std::snprintf(text, sizeof text, "a picture of %d x %d pixels is too large for the engine (its size overflows)",
                      width, height);
        return text;
    }
    const long long rowBytes = static_cast<long long>(channels) * width;
    if (stride < rowBytes) {
        std::snprintf(text, sizeof text, "stride %d is smaller than a row of %d pixels of %d bytes (%lld bytes)",
                      stride, width, channels, rowBytes);
        return text;
    }
    // The limits a picture file is held to hold for pixels from memory too.
    const std::uint64_t count = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (count > PixelLimit()) {
        std::snprintf(text, sizeof text, "a picture of %d x %d pixels is above the pixel limit of %llu", width, height,
                      static_cast<unsigned long long>(PixelLimit()));
        return text;
    }
    const std::uint64_t needed = count * kEngineBytesPerPixel;
    const std::uint64_t available = AvailableMemory();
    if (needed > available) {
        std::snprintf(text, sizeof text,
                      "a picture of %d x %d pixels needs about %llu MB of memory, more than the %llu MB available",
                      width, height, static_cast<unsigned long long>(needed >> 20),
                      static_cast<unsigned long long>(available >> 20));
        return text;
    }
    return "";
}

MemoryPicture CopyMemoryPicture(const unsigned char* pixels, int width, int height, int stride, int layout)
{
    MemoryPicture picture;
    picture.width = static_cast<std::uint32_t>(width);
    picture.height = static_cast<std::uint32_t>(height);
    picture.stride = Image::StrideFor(Image::t_byte, 3, picture.width);
    picture.pixels.resize(static_cast<std::size_t>(picture.stride) * picture.height);

    const int channels = MemoryLayoutChannels(layout);
    const bool redFirst = layout == ml_rgb || layout == ml_rgba;
    PixelsToBgr(pixels, stride, static_cast<std::size_t>(channels), redFirst, picture.width, picture.height,
                picture.pixels.data(), picture.stride);
    ZeroRowPadding(picture, 3u * picture.width);
    return picture;
}

void ZeroRowPadding(MemoryPicture& picture, std::size_t rowBytes)
{
    const auto stride = static_cast<std::size_t>(picture.stride);
    if (stride == rowBytes)
        return;
    for (std::size_t y = 0; y < picture.height; ++y)
        std::memset(picture.pixels.data() + y * stride + rowBytes, 0, stride - rowBytes);
}

PictureBytes SwappedRedBlue(const MemoryPicture& picture)
{
    PictureBytes swapped(picture.pixels);
    SwapRedBlue(swapped.data(), picture.stride, picture.width, picture.height);
    return swapped;
}

} // namespace Quorvant
