#include "PngCheck.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace quorvant {

namespace {

std::uint32_t Be32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// Bytes of the filtered rows of a width x height image: a filter byte and the
// packed samples per row.
std::uint64_t RowBytes(std::uint64_t width, std::uint64_t height, unsigned bitsPerPixel)
{
    if (width == 0 || height == 0)
        return 0;
    return height * (1 + (width * bitsPerPixel + 7) / 8);
}

// What the rows of the whole picture take once inflated, interlaced in
// Adam7's seven passes or not.
std::uint64_t InflatedSize(std::uint64_t w, std::uint64_t h, unsigned bitsPerPixel, bool interlaced)
{
    if (!interlaced)
        return RowBytes(w, h, bitsPerPixel);
    static const unsigned kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                         {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    std::uint64_t total = 0;
    for (const auto& p : kPass) {
        const std::uint64_t pw = w > p[0] ? (w - p[0] + p[2] - 1) / p[2] : 0;
        const std::uint64_t ph = h > p[1] ? (h - p[1] + p[3] - 1) / p[3] : 0;
        total += RowBytes(pw, ph, bitsPerPixel);
    }
    return total;
}

unsigned Channels(unsigned colourType)
{
    switch (colourType) {
    case 0: return 1; // grey
    case 2: return 3; // colour
    case 3: return 1; // palette
    case 4: return 2; // grey and alpha
    case 6: return 4; // colour and alpha
    default: return 0;
    }
}

} // namespace

bool PngDataFitsItsSize(const unsigned char* bytes, std::size_t size, std::string& why)
{
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 8 + 25 || std::memcmp(bytes, kSignature, 8) != 0 || std::memcmp(bytes + 12, "IHDR", 4) != 0)
        return true;
    const std::uint64_t width = Be32(bytes + 16), height = Be32(bytes + 20);
    const unsigned depth = bytes[24], channels = Channels(bytes[25]);
    const bool interlaced = bytes[28] == 1;
    if (channels == 0 || depth == 0)
        return true;
    const std::uint64_t most = InflatedSize(width, height, channels * depth, interlaced);

    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return true;
    std::vector<unsigned char> scratch(1 << 16);
    std::uint64_t inflated = 0;
    bool ended = false, fits = true;
    std::size_t at = 8;
    while (fits && !ended && at + 12 <= size) {
        const std::uint64_t length = Be32(bytes + at);
        if (at + 12 + length > size)
            break;
        if (std::memcmp(bytes + at + 4, "IDAT", 4) == 0) {
            z.next_in = const_cast<unsigned char*>(bytes + at + 8);
            z.avail_in = static_cast<uInt>(length);
            while (z.avail_in > 0 && fits && !ended) {
                z.next_out = scratch.data();
                z.avail_out = static_cast<uInt>(scratch.size());
                const int result = inflate(&z, Z_NO_FLUSH);
                inflated += scratch.size() - z.avail_out;
                fits = inflated <= most;
                if (result != Z_OK) // the end, or damage that the decoder reports
                    ended = true;
                else if (z.avail_out == scratch.size() && z.avail_in == 0)
                    break;
            }
        } else if (std::memcmp(bytes + at + 4, "IEND", 4) == 0) {
            break;
        }
        at += 12 + length;
    }
    inflateEnd(&z);
    if (!fits)
        why = "holds more compressed pixel data than its " + std::to_string(width) + " x " + std::to_string(height) +
              " pixels need (" + std::to_string(most) + " bytes); refusing to inflate it";
    return fits;
}

} // namespace quorvant
