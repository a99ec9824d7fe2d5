#pragma once
// Resizing for the hosts (--resize, the studio's view copy): a picture scaled
// before the engine sees it, to a long edge in pixels ("1600") or by a
// percentage ("50%"), through libvips' resize with its cubic (Catmull-Rom)
// kernel, which widens the kernel by the reduction when the picture shrinks,
// so that every source pixel counts.
#include <cstdint>
#include <string>
#include <vector>

#include "Picture.h"

namespace quorvant {

struct ResizeRequest {
    bool set = false;
    unsigned longEdge = 0; // the long edge in pixels, or 0 when percent is used
    double percent = 0;    // the scale in percent, when longEdge is 0
};

// Parses "N" (a long edge of 1 to 65535 pixels) or "P%" (above 0, at most
// 1000); false with a reason in error.
bool ParseResize(const std::string& text, ResizeRequest& request, std::string& error);

// The size a width x height picture gets: the long edge is exactly the one
// asked for (or the percentage of the old one, rounded), the short edge keeps
// the aspect ratio, rounded, and at least 1.
void ResizedSize(const ResizeRequest& request, int width, int height, int& newWidth, int& newHeight);

// Resamples 8-bit pixels (channels samples per pixel, rows top first, stride
// bytes apart) to newWidth x newHeight, packed rows. Every channel is filtered
// alike, so the channel order does not matter.
std::vector<std::uint8_t> ResizePixels(const std::uint8_t* pixels, int width, int height, int stride, int channels,
                                       int newWidth, int newHeight);

// Resizes a decoded picture (8 or 16 bits, its alpha too) as asked; nothing
// happens without a request or when the size stays. False, the picture
// untouched, when the new size would be above the engine's pixel limit, with
// the reason.
bool ResizePicture(const ResizeRequest& request, Picture& picture, std::string& why);

// Resizes a decoded picture to exactly width x height; false with the reason.
bool ResizePictureTo(Picture& picture, int width, int height, std::string& why);

} // namespace quorvant
