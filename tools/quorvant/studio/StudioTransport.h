#pragma once
// How the images the page shows travel: as raw pixels the page puts into a
// canvas, as PNG at a fast level, as lossless WebP or as BMP, whole or only
// the region the page shows. The browser test measures each from change to
// repainted picture; the page asks for the fastest.
#include <string>

#include "StudioSession.h"

namespace quorvant {

enum class ImageTransport { raw, png, webp, bmp };

// "raw", "png", "webp", "bmp"; false for another name.
bool ParseImageTransport(const std::string& name, ImageTransport& transport);

// A rectangle of a picture; w or h 0: the whole picture.
struct ImageRegion {
    int x = 0, y = 0, w = 0, h = 0;
};

struct EncodedImage {
    std::string body;
    std::string contentType;
    int width = 0, height = 0; // of what was sent
    ImageRegion region;        // where it lies in the picture
};

// Encodes the region (clipped to the picture) of the picture, reduced to fit
// within fitWidth x fitHeight when they are above 0 and it is larger (a
// picture shown smaller than it is need not travel whole). Raw pixels are
// rows of red, green, blue, alpha (255), top row first, as canvas pixels are.
// False with a reason when the region misses the picture or the encoder fails.
bool EncodeForPage(const StudioPicture& picture, ImageTransport transport, ImageRegion region, EncodedImage& out,
                   std::string& why, int fitWidth = 0, int fitHeight = 0);

} // namespace quorvant
