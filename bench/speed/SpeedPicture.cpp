#include "SpeedPicture.h"

#include <cstdlib>
#include <cstring>

#include "io/ImageFile.h"

namespace QuorvantSpeed {

bool TilePhoto(const std::string& path, std::uint32_t width, std::uint32_t height, BgrPicture& picture,
               std::string& error)
{
    std::uint32_t w = 0, h = 0;
    std::int32_t stride = 0;
    std::uint8_t channels = 0;
    unsigned char* pixels = nullptr;
    if (Quorvant::LoadImageFile(path.c_str(), w, h, stride, channels, pixels, true) != Quorvant::fr_ok) {
        error = "cannot read the photo '" + path + "': " + Quorvant::LastImageFileError();
        return false;
    }
    if (channels != 3 || w == 0 || h == 0) {
        std::free(pixels);
        error = "the photo '" + path + "' did not load as 3-channel pixels";
        return false;
    }
    auto mirrored = [](std::uint32_t i, std::uint32_t n) {
        const std::uint32_t k = i / n, r = i % n;
        return k % 2 == 0 ? r : n - 1 - r;
    };
    picture.width = width;
    picture.height = height;
    picture.stride = 3 * static_cast<std::size_t>(width);
    picture.bytes.assign(picture.stride * height, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        const unsigned char* in = pixels + static_cast<std::size_t>(stride) * mirrored(y, h);
        unsigned char* out = picture.bytes.data() + picture.stride * y;
        for (std::uint32_t x = 0; x < width; ++x)
            std::memcpy(out + 3 * static_cast<std::size_t>(x), in + 3 * static_cast<std::size_t>(mirrored(x, w)), 3);
    }
    std::free(pixels);
    return true;
}

} // namespace QuorvantSpeed
