#pragma once
// One encoder per output format, each into memory. The picture handed over is
// already what the format can hold (PictureOutput prepares it): 1 or 3 colour
// channels, alpha only where the format keeps it, 16 bits only for PNG and
// TIFF. Every colour output except DevIL's is tagged as sRGB.
#include <string>
#include <vector>

#include "Picture.h"

namespace quorvant {

// The zlib level and the libpng filter mask of a PNG: by default a fast
// setting, level 1 with the "up" filter (bench/bench_png_writer.cpp measures
// the others).
struct PngSettings {
    int zlibLevel = 1;
    int filters = 0x20; // PNG_FILTER_UP
};

// PNG through libpng, with the sRGB chunk (and its gAMA and cHRM companions).
bool EncodePng(const Picture& picture, std::vector<unsigned char>& bytes, std::string& why,
               const PngSettings& settings = PngSettings());
// JPEG through libjpeg at quality 1 to 100, with the sRGB ICC profile.
bool EncodeJpeg(const Picture& picture, int quality, std::vector<unsigned char>& bytes, std::string& why);
// TIFF through libtiff (deflate with the horizontal predictor), with the sRGB ICC profile.
bool EncodeTiff(const Picture& picture, std::vector<unsigned char>& bytes, std::string& why);
// WebP through libwebp: lossy at quality 1 to 99, lossless at 100; with the sRGB ICC profile.
bool EncodeWebp(const Picture& picture, int quality, std::vector<unsigned char>& bytes, std::string& why);
// Any other format DevIL writes (BMP, TGA, PPM, ...), chosen by the extension; 8-bit colour, no alpha.
bool EncodeWithDevIL(const Picture& picture, const std::string& extension, std::vector<unsigned char>& bytes,
                     std::string& why);

} // namespace quorvant
