#pragma once
// The conversions of PixelOps for pictures of 16 bits a sample: 16-bit
// blue-green-red -> float Lab without passing through 8 bits, any image the
// engine shows -> 16-bit samples, and the layouts a host hands over. The
// arithmetic is that of the 8-bit forms with 65535 in place of 255; each runs
// its rows through the kernel table on the worker threads.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/Image.h"

namespace Quorvant {

// 16-bit samples in rows, as they leave the engine: 1 (grey) or 3 (blue,
// green, red) a pixel, top row first, rows packed (stride = width * channels).
struct WidePicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t channels = 0;
    std::vector<std::uint16_t> samples;
};

// 3-channel rows of 16-bit samples (blue first; strideBytes from one row to
// the next) -> 3-channel float Lab in dst, by ConvertBgrToLab's rule with
// each sample divided by 65535.
void ConvertBgr16ToLab(const std::uint16_t* pixels, std::uint32_t width, std::uint32_t height, std::size_t strideBytes,
                       Image& dst);

// The 16-bit form of MakeDisplayImage: Lab to blue, green, red by
// ConvertLabToBgr's rule with 65535 for 255; float lightness as grey (100
// giving 65535); other float images scaled by 65535 (truncated, clamped);
// 8-bit images widened (v * 257). False, with out left empty, for an image
// without pixels or of a kind MakeDisplayImage would not show. Throws
// std::bad_alloc.
bool MakeWideImage(const Image& src, WidePicture& out);

// Pixels of 1, 3 or 4 samples (rows strideBytes apart) -> 3 samples blue
// first, rows bgrStrideBytes apart: grey three times, red first reordered
// when redFirst, alpha dropped.
void WordPixelsToBgr(const std::uint16_t* pixels, std::ptrdiff_t strideBytes, std::size_t channels, bool redFirst,
                     std::size_t width, std::size_t rows, std::uint16_t* bgr, std::ptrdiff_t bgrStrideBytes);

// Exchanges the first and the third sample of every pixel of 3, in place.
void SwapRedBlueWords(std::uint16_t* pixels, std::ptrdiff_t strideBytes, std::size_t width, std::size_t rows);

// The final picture in 16 bits, as the copy-out stage renders it in 8: a Lab
// picture converted, a lightness picture drawn as edges on white.
bool MakeWideFinalPicture(const Image& src, WidePicture& out);

} // namespace Quorvant
