#pragma once
// Reads a shared test photo through DevIL into a 3-channel byte image, blue
// first, top row first (the layout the engine's loader delivers).
#include <IL/il.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/Image.h"

namespace QuorvantTest {

inline bool LoadPhotoBgr(const std::string& path, Quorvant::Image& out)
{
    static const bool initialised = (ilInit(), true);
    (void)initialised;
    ILuint id = 0;
    ilGenImages(1, &id);
    ilBindImage(id);
    if (!ilLoadImage(path.c_str())) {
        ilDeleteImages(1, &id);
        return false;
    }
    const auto width = static_cast<std::uint32_t>(ilGetInteger(IL_IMAGE_WIDTH));
    const auto height = static_cast<std::uint32_t>(ilGetInteger(IL_IMAGE_HEIGHT));
    const bool bottomUp = ilGetInteger(IL_IMAGE_ORIGIN) == IL_ORIGIN_LOWER_LEFT;
    std::vector<unsigned char> packed(std::size_t{3} * width * height);
    ilCopyPixels(0, 0, 0, width, height, 1, IL_BGR, IL_UNSIGNED_BYTE, packed.data());
    ilDeleteImages(1, &id);

    out.Allocate(Quorvant::Image::t_byte, 3, width, height, nullptr);
    out.colorTag = Quorvant::ct_rgb;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint32_t from = bottomUp ? height - 1 - y : y;
        std::memcpy(out.Row(y), packed.data() + std::size_t{3} * width * from, std::size_t{3} * width);
    }
    return true;
}

} // namespace QuorvantTest
