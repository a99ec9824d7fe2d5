#include "io/WideMemoryPicture.h"

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "image/Image.h"
#include "kernels/color/WidePixelOps.h"

namespace Quorvant {

std::string CheckWideMemoryPicture(const std::uint16_t* pixels, int width, int height, int stride, int layout)
{
    // Everything but the row length is what the 8-bit check asks.
    const int channels = MemoryLayoutChannels(layout);
    std::string common =
        CheckMemoryPicture(reinterpret_cast<const unsigned char*>(pixels), width, height, INT_MAX, layout);
    if (!common.empty())
        return common;
    char text[256];
    const long long rowBytes = 2LL * channels * width;
    if (stride < rowBytes) {
        std::snprintf(text, sizeof text, "stride %d is smaller than a row of %d pixels of %d bytes (%lld bytes)",
                      stride, width, 2 * channels, rowBytes);
        return text;
    }
    if (stride % 2 != 0 || reinterpret_cast<std::uintptr_t>(pixels) % 2 != 0) {
        std::snprintf(text, sizeof text, "16-bit rows must start on even addresses (stride %d)", stride);
        return text;
    }
    return "";
}

MemoryPicture CopyWideMemoryPicture(const std::uint16_t* pixels, int width, int height, int stride, int layout)
{
    MemoryPicture picture;
    picture.width = static_cast<std::uint32_t>(width);
    picture.height = static_cast<std::uint32_t>(height);
    picture.bitsPerSample = 16;
    const std::size_t rowBytes = 6u * picture.width;
    picture.stride = static_cast<std::int32_t>((rowBytes + 3) / 4 * 4);
    picture.pixels.resize(static_cast<std::size_t>(picture.stride) * picture.height);

    const int channels = MemoryLayoutChannels(layout);
    const bool redFirst = layout == ml_rgb || layout == ml_rgba;
    WordPixelsToBgr(pixels, stride, static_cast<std::size_t>(channels), redFirst, picture.width, picture.height,
                    reinterpret_cast<std::uint16_t*>(picture.pixels.data()), picture.stride);
    ZeroRowPadding(picture, rowBytes);
    return picture;
}

void ConvertWideMemoryPicture(const MemoryPicture& picture, bool bgrOrder, Image& lab)
{
    if (bgrOrder) {
        ConvertBgr16ToLab(reinterpret_cast<const std::uint16_t*>(picture.pixels.data()), picture.width, picture.height,
                          static_cast<std::size_t>(picture.stride), lab);
        return;
    }
    MemoryPicture swapped = picture;
    SwapRedBlueWords(reinterpret_cast<std::uint16_t*>(swapped.pixels.data()), swapped.stride, swapped.width,
                     swapped.height);
    ConvertBgr16ToLab(reinterpret_cast<const std::uint16_t*>(swapped.pixels.data()), swapped.width, swapped.height,
                      static_cast<std::size_t>(swapped.stride), lab);
}

} // namespace Quorvant
