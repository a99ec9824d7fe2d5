#pragma once
// A picture as the command holds it between the files and the engine: colour
// in blue, green, red order (or one grey channel), top row first, rows packed,
// 8 or 16 bits a sample (16-bit samples in the machine's byte order), and the
// alpha of the input, kept aside while the engine works on the colour, and the
// metadata of the file it came from, for the outputs made of it.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvant {

// A file's metadata as the blocks it stores: EXIF (a TIFF structure, without
// the orientation tag and with the colour space sRGB once read), XMP and
// IPTC; each may be empty.
struct PictureMetadata {
    std::vector<unsigned char> exif;
    std::vector<unsigned char> xmp;
    std::vector<unsigned char> iptc;
    bool Empty() const { return exif.empty() && xmp.empty() && iptc.empty(); }
};

struct Picture {
    int width = 0;
    int height = 0;
    int depth = 8;                     // bits a sample: 8 or 16
    int channels = 3;                  // colour channels: 1 (grey) or 3 (blue, green, red)
    std::vector<unsigned char> colour; // height rows of width * channels samples
    std::vector<unsigned char> alpha;  // empty, or height rows of width samples of the same depth
    PictureMetadata metadata;

    std::size_t SampleBytes() const { return depth == 16 ? 2 : 1; }
    std::size_t PixelBytes() const { return SampleBytes() * static_cast<std::size_t>(channels); }
    std::size_t RowBytes() const { return PixelBytes() * static_cast<std::size_t>(width); }
    bool HasAlpha() const { return !alpha.empty(); }
    const std::uint16_t* Words() const { return reinterpret_cast<const std::uint16_t*>(colour.data()); }
    std::uint16_t* Words() { return reinterpret_cast<std::uint16_t*>(colour.data()); }
};

} // namespace quorvant
