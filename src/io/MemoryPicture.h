#pragma once
// Pictures a host hands over in memory: the check of their description and
// the copy into the layout a file load produces, so that the load stage
// treats both sources alike.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/LargeBuffers.h"

namespace Quorvant {

// Picture bytes that a resize does not zero: the copies write every byte.
using PictureBytes = std::vector<unsigned char, PictureAllocator<unsigned char>>;

// A picture of 3 samples a pixel in blue, green, red order, top row first, each
// row padded to a multiple of 4 bytes (the padding is zero). Samples are bytes,
// or 16-bit words in the machine's order when bitsPerSample is 16.
struct MemoryPicture {
    PictureBytes pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t stride = 0;
    std::uint8_t bitsPerSample = 8;
};

// The channel layouts a host can hand over; the numbers are those of the
// public header's QVT_GREY ... QVT_RGBA.
enum MemoryLayout : int { ml_grey = 1, ml_bgr = 2, ml_rgb = 3, ml_bgra = 4, ml_rgba = 5 };

// Bytes a pixel of a layout code, 0 for an unknown code.
int MemoryLayoutChannels(int layout);

// Empty when the arguments describe a picture the engine can hold; otherwise
// one line saying what is wrong with them. The pixels are not read.
std::string CheckMemoryPicture(const unsigned char* pixels, int width, int height, int stride, int layout);

// Copies checked pixels: grey becomes three equal channels, red-first layouts
// are reordered, alpha is dropped. Throws std::bad_alloc.
MemoryPicture CopyMemoryPicture(const unsigned char* pixels, int width, int height, int stride, int layout);

// The picture with red and blue exchanged, as a file is read with SwapRedBlue off.
PictureBytes SwappedRedBlue(const MemoryPicture& picture);

// Sets the bytes past rowBytes of every row of picture (its padding) to zero.
void ZeroRowPadding(MemoryPicture& picture, std::size_t rowBytes);

} // namespace Quorvant
