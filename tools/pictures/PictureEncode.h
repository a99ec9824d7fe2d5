#pragma once
// Writing pictures for every host: the format from a name or an extension,
// the depth, the quality, the alpha put back where the format holds it, the
// metadata of the input kept (unless stripped), colour outputs tagged sRGB,
// encoded in memory through libvips (PNG, JPEG, TIFF, WebP, GIF, AVIF, HEIC,
// JPEG XL, PPM, PGM) or the engine's DevIL encoder (BMP, TGA), and
// written safely into a file or onto a file descriptor.
#include <string>
#include <vector>

#include "Picture.h"

namespace quorvant {

struct OutputSettings {
    int depth = 8;      // 8, or 16 for PNG and TIFF
    int quality = 0;    // 1 to 100 for JPEG, WebP, AVIF, HEIC and JPEG XL; 0: the format's default
    bool strip = false; // leave the input's metadata out (the sRGB tag stays)
    // PNG: zlib's level (1 to 9), libvips' row filter (a VipsForeignPngFilter)
    // and the threads the pixel data is deflated on; 0 for the layer's choice
    // (threads: as many as the engine's loops use).
    int pngLevel = 0;
    int pngFilter = 0;
    int pngThreads = 0;
};

// The format a name stands for ("png", "jpg", "tif", "webp", "gif", "avif",
// "heic", "jxl", "bmp", "tga", "ppm", "pgm"), from --format or an extension,
// in its usual spelling (jpeg gives "jpg", tiff "tif", heif "heic"); empty
// when no encoder writes it. Each is a format the decoder reads back.
std::string FormatFromName(const std::string& name);
// The format of an output path by its extension; empty when unknown.
std::string FormatOfPath(const std::string& path);
// True for the formats that keep alpha (PNG, TIFF, WebP, GIF, AVIF, HEIC,
// JPEG XL), 16 bits (PNG, TIFF) and metadata (PNG, JPEG, TIFF, WebP, AVIF,
// HEIC, JPEG XL).
bool FormatHoldsAlpha(const std::string& format);
bool FormatHoldsWideSamples(const std::string& format);
bool FormatHoldsMetadata(const std::string& format);

// Samples of one depth (8 or 16) at another: 16 to 8 rounded, 8 to 16 as v * 257.
std::vector<unsigned char> SamplesAtDepth(const std::vector<unsigned char>& samples, int from, int to);

// Encodes picture in format: reduced to 8 bits unless the settings ask for 16
// and the format holds them, alpha kept where the format holds it, grey for
// PGM. A size the format cannot hold is refused before encoding. False with a
// reason.
bool EncodePicture(const Picture& picture, const std::string& format, const OutputSettings& settings,
                   std::vector<unsigned char>& bytes, std::string& why);

// Writes the bytes to path through a temporary file (an old file stays whole
// on failure), or to the file descriptor out for "-". False with the reason.
bool WriteEncoded(const std::string& path, const std::vector<unsigned char>& bytes, int out, std::string& why);

} // namespace quorvant
