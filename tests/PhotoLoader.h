#pragma once
// Reads a test photo with the engine's own file layer into a 3-channel
// byte image, blue first, top row first.
#include <string>

#include "image/Image.h"
#include "io/ImageFile.h"
#include "io/ImageLibrary.h"
#include "kernels/color/PixelOps.h"

namespace QuorvantTest {

inline bool LoadPhotoBgr(const std::string& path, Quorvant::Image& out)
{
    static const bool started = (Quorvant::StartImageLibrary(), true);
    (void)started;
    return Quorvant::LoadImageFile(path.c_str(), out, true) == Quorvant::fr_ok;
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
