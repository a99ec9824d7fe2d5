#pragma once
// Pictures between DevIL and plain memory for the hosts' picture layer: the
// formats it leaves to DevIL (BMP, TGA, PNM; PCX and SGI outputs) are decoded
// here from checked bytes (ImageProbe.h, DecodedPicture.h) and encoded here
// from packed pixels, so that no host calls DevIL itself. Every call holds
// DevIL's lock (LockImageLibrary): DevIL keeps one bound image for the whole
// process.
#include <cstdint>
#include <string>
#include <vector>

#include "io/ImageProbe.h"

namespace Quorvant {

// Decoded pixels: colour in blue, green, red order, top row first, packed, 8
// or 16 bits a sample (16 only for PNG and TIFF); alpha beside it, empty when
// the file has none.
struct PlainPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int depth = 8;
    std::vector<unsigned char> colour;
    std::vector<unsigned char> alpha;
};

// Decodes bytes whose header ProbePicture accepted; false with a reason that
// reads after the file's name.
bool DecodeToPlainPicture(const std::vector<unsigned char>& bytes, const PictureHeader& header, PlainPicture& out,
                          std::string& why);

// True when a format (by its extension: "tga", "bmp", "png", ...) can hold a
// width x height picture, and its writer in DevIL handles it; else false with
// the reason ("TGA holds at most 65535 pixels a side, not 70000 x 10").
bool FormatHoldsSize(const std::string& extension, std::uint64_t width, std::uint64_t height, std::string& why);

// Encodes 8-bit packed pixels (1 grey or 3 blue, green, red channels, top row
// first) in the format of the extension. False with a reason.
bool EncodePlainPicture(const unsigned char* colour, std::uint32_t width, std::uint32_t height, int channels,
                        const std::string& extension, std::vector<unsigned char>& bytes, std::string& why);

} // namespace Quorvant
