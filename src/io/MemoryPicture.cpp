#include "io/MemoryPicture.h"

#include <climits>
#include <cstddef>
#include <cstdio>
#include <utility>

#include "image/Image.h"
#include "platform/ParallelFor.h"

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
        std::snprintf(text, sizeof text, "a picture of %d x %d pixels has no pixels (width and height must be at least 1)",
                      width, height);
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
        std::snprintf(text, sizeof text, "stride %d is smaller than a row of %d pixels of %d bytes (%lld bytes)", stride,
                      width, channels, rowBytes);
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
    picture.pixels.assign(static_cast<std::size_t>(picture.stride) * picture.height, 0);

    const int channels = MemoryLayoutChannels(layout);
    const bool redFirst = layout == ml_rgb || layout == ml_rgba;
    ParallelRows(picture.height, [&](std::int64_t y) {
        const unsigned char* in = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        unsigned char* out = picture.pixels.data() + static_cast<std::ptrdiff_t>(y) * picture.stride;
        for (int x = 0; x < width; ++x, in += channels, out += 3) {
            if (channels == 1) {
                out[0] = out[1] = out[2] = in[0];
            } else {
                out[0] = in[redFirst ? 2 : 0];
                out[1] = in[1];
                out[2] = in[redFirst ? 0 : 2];
            }
        }
    });
    return picture;
}

std::vector<unsigned char> SwappedRedBlue(const MemoryPicture& picture)
{
    std::vector<unsigned char> swapped(picture.pixels);
    ParallelRows(picture.height, [&](std::int64_t y) {
        unsigned char* row = swapped.data() + static_cast<std::ptrdiff_t>(y) * picture.stride;
        for (std::uint32_t x = 0; x < picture.width; ++x)
            std::swap(row[3 * x], row[3 * x + 2]);
    });
    return swapped;
}

} // namespace Quorvant
