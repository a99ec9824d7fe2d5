#pragma once
// PNG files of the colour types the photos in tests/photos do not have,
// written byte by byte so that each test shows the case it reads: 8-bit grey
// and 8-bit palette. The pixel data goes into stored (uncompressed) deflate
// blocks, which every PNG reader must accept, so no compressor is involved.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "PhotoLoader.h"
#include "TestSupport.h"

namespace QuorvantTest {

namespace png_detail {

inline void PutU32(std::vector<unsigned char>& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(v >> shift));
}

inline std::uint32_t Crc32(const unsigned char* p, std::size_t n)
{
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}

inline void Chunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data)
{
    PutU32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutU32(out, Crc32(&out[start], out.size() - start));
}

// A zlib stream of stored blocks holding raw.
inline std::vector<unsigned char> StoredZlib(const std::vector<unsigned char>& raw)
{
    std::vector<unsigned char> z = {0x78, 0x01};
    std::size_t done = 0;
    do {
        const std::size_t n = std::min<std::size_t>(raw.size() - done, 65535);
        const bool last = done + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<unsigned char>(n & 0xff));
        z.push_back(static_cast<unsigned char>(n >> 8));
        z.push_back(static_cast<unsigned char>(~n & 0xff));
        z.push_back(static_cast<unsigned char>((~n >> 8) & 0xff));
        z.insert(z.end(), raw.begin() + done, raw.begin() + done + n);
        done += n;
    } while (done < raw.size());
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    PutU32(z, (b << 16) | a);
    return z;
}

} // namespace png_detail

constexpr unsigned char kPngGrey = 0;
constexpr unsigned char kPngPalette = 3;

// An 8-bit PNG of one byte per pixel (a grey level or a palette index), top
// row first; palette holds red, green, blue triples for kPngPalette.
inline std::vector<unsigned char> EncodePng8(std::uint32_t width, std::uint32_t height, unsigned char colourType,
                                             const std::vector<unsigned char>& samples,
                                             const std::vector<unsigned char>& palette = {})
{
    std::vector<unsigned char> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<unsigned char> header;
    png_detail::PutU32(header, width);
    png_detail::PutU32(header, height);
    header.insert(header.end(), {8, colourType, 0, 0, 0}); // depth, type, deflate, filter, no interlace
    png_detail::Chunk(out, "IHDR", header);
    if (colourType == kPngPalette)
        png_detail::Chunk(out, "PLTE", palette);
    std::vector<unsigned char> raw;
    raw.reserve(static_cast<std::size_t>(width + 1) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back(0); // filter type None
        raw.insert(raw.end(), samples.begin() + static_cast<std::size_t>(y) * width,
                   samples.begin() + static_cast<std::size_t>(y + 1) * width);
    }
    png_detail::Chunk(out, "IDAT", png_detail::StoredZlib(raw));
    png_detail::Chunk(out, "IEND", {});
    return out;
}

// A grey photograph: astronaut.png (512 x 512) as luma, in an 8-bit grey PNG.
inline std::vector<unsigned char> GreyPhotoPng()
{
    Quorvant::Image bgr("photo", Quorvant::ct_rgb);
    if (!LoadPhotoBgr(PhotoPath("astronaut.png"), bgr))
        return {};
    std::vector<unsigned char> grey;
    grey.reserve(static_cast<std::size_t>(bgr.width) * bgr.height);
    for (std::uint32_t y = 0; y < bgr.height; ++y)
        for (std::uint32_t x = 0; x < bgr.width; ++x) {
            const unsigned char* p = bgr.Row(y) + 3 * x;
            grey.push_back(static_cast<unsigned char>((114 * p[0] + 587 * p[1] + 299 * p[2] + 500) / 1000));
        }
    return EncodePng8(bgr.width, bgr.height, kPngGrey, grey);
}

// A 10 x 10 palette PNG with a full 256-entry palette of strong colours, each
// pixel a different entry.
inline std::vector<unsigned char> PalettePng()
{
    std::vector<unsigned char> palette;
    for (unsigned i = 0; i < 256; ++i)
        palette.insert(palette.end(), {static_cast<unsigned char>(i), static_cast<unsigned char>(255 - i),
                                       static_cast<unsigned char>((i * 77) & 0xff)});
    std::vector<unsigned char> indices;
    for (unsigned i = 0; i < 100; ++i)
        indices.push_back(static_cast<unsigned char>(i * 37 % 256));
    return EncodePng8(10, 10, kPngPalette, indices, palette);
}

} // namespace QuorvantTest
