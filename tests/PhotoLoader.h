#pragma once
// Reads a test photo with the engine's own file layer into a 3-channel
// byte image, blue first, top row first.
#include <IL/il.h>
#include <IL/ilu.h>

#include <cstdlib>
#include <string>

#include "image/Image.h"
#include "io/ImageFile.h"
#include "kernels/PixelOps.h"

namespace QuorvantTest {

inline bool LoadPhotoBgr(const std::string& path, Quorvant::Image& out)
{
    static const bool initialised = (ilInit(), iluInit(), true);
    (void)initialised;
    std::uint32_t width = 0, height = 0;
    std::int32_t stride = 0;
    std::uint8_t channels = 0;
    unsigned char* pixels = nullptr;
    if (Quorvant::LoadImageFile(path.c_str(), width, height, stride, channels, pixels, true) != Quorvant::fr_ok)
        return false;
    out.Allocate(Quorvant::Image::t_byte, channels, width, height, pixels);
    out.colorTag = Quorvant::ct_rgb;
    std::free(pixels);
    return true;
}

// The photo converted to Lab, as the load stage delivers it.
inline bool LoadPhotoLab(const std::string& path, Quorvant::Image& lab)
{
    Quorvant::Image bgr("bgr", Quorvant::ct_rgb);
    if (!LoadPhotoBgr(path, bgr))
        return false;
    Quorvant::ConvertBgrToLab(bgr, lab);
    return true;
}

} // namespace QuorvantTest
