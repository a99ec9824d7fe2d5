#pragma once
// The EXIF orientation of a photo (how the stored rows must be turned to show
// it upright) and turning a picture's pixels accordingly.
#include <cstddef>

#include "Picture.h"
#include "io/ImageProbe.h"

namespace quorvant {

// The orientation tag, 1 to 8, of a JPEG's EXIF block (APP1) or a PNG's eXIf
// chunk; 1 when there is none or it is damaged, and for other formats.
int ExifOrientation(const unsigned char* bytes, std::size_t size, Quorvant::PictureFormat format);

// Turns and mirrors the colour and the alpha of picture as orientation says
// (5 to 8 exchange width and height).
void Orient(Picture& picture, int orientation);

} // namespace quorvant
