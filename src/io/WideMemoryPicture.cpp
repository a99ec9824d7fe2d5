#include "io/WideMemoryPicture.h"

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "image/Image.h"
#include "image/WidePixelOps.h"
#include "platform/ParallelFor.h"

namespace Quorvant {

namespace {

std::uint16_t* WordRow(MemoryPicture& picture, std::int64_t y)
{
    return reinterpret_cast<std::uint16_t*>(picture.pixels.data() + static_cast<std::ptrdiff_t>(y) * picture.stride);
}

} // namespace

std::string CheckWideMemoryPicture(const std::uint16_t* pixels, int width, int height, int stride, int layout)
{
    // Everything but the row length is what the 8-bit check asks.
    const int channels = MemoryLayoutChannels(layout);
    const std::string common = CheckMemoryPicture(reinterpret_cast<const unsigned char*>(pixels), width, height,
                                                  INT_MAX, layout);
    if (!common.empty())
        return common;
    char text[256];
    const long long rowBytes = 2LL * channels * width;
    if (stride < rowBytes) {
        std::snprintf(text, sizeof text, "stride %d is smaller than a row of %d pixels of %d bytes (%lld bytes)", stride,
                      width, 2 * channels, rowBytes);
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
    picture.pixels.assign(static_cast<std::size_t>(picture.stride) * picture.height, 0);

    const int channels = MemoryLayoutChannels(layout);
    const bool redFirst = layout == ml_rgb || layout == ml_rgba;
    const unsigned char* base = reinterpret_cast<const unsigned char*>(pixels);
    ParallelRows(picture.height, [&](std::int64_t y) {
        const auto* in = reinterpret_cast<const std::uint16_t*>(base + static_cast<std::ptrdiff_t>(y) * stride);
        std::uint16_t* out = WordRow(picture, y);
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

void ConvertWideMemoryPicture(const MemoryPicture& picture, bool bgrOrder, Image& lab)
{
    if (bgrOrder) {
        ConvertBgr16ToLab(reinterpret_cast<const std::uint16_t*>(picture.pixels.data()), picture.width, picture.height,
                          static_cast<std::size_t>(picture.stride), lab);
        return;
    }
    MemoryPicture swapped = picture;
    ParallelRows(swapped.height, [&](std::int64_t y) {
        std::uint16_t* row = WordRow(swapped, y);
        for (std::uint32_t x = 0; x < swapped.width; ++x)
            std::swap(row[3 * x], row[3 * x + 2]);
    });
    ConvertBgr16ToLab(reinterpret_cast<const std::uint16_t*>(swapped.pixels.data()), swapped.width, swapped.height,
                      static_cast<std::size_t>(swapped.stride), lab);
}

} // namespace Quorvant
