#include "Orientation.h"

#include <libexif/exif-data.h>

#include <cstdint>
#include <cstring>
#include <vector>


namespace quorvant {

namespace {

std::uint32_t BigEndian32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// The orientation in an EXIF block that starts with "Exif\0\0", read by libexif.
int FromExifBlock(const unsigned char* data, std::size_t size)
{
    ExifData* exif = exif_data_new();
    if (!exif)
        return 1;
    exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(exif, data, static_cast<unsigned int>(size));
    int orientation = 1;
    if (ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION))
        if (entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->data && entry->size >= 2)
            orientation = exif_get_short(entry->data, exif_data_get_byte_order(exif));
    exif_data_unref(exif);
    return orientation;
}

int JpegOrientation(const unsigned char* bytes, std::size_t size)
{
    static const unsigned char kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
    std::size_t at = 2;
    while (at + 4 <= size && bytes[at] == 0xFF) {
        const unsigned char marker = bytes[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)
            break;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        const std::size_t length = static_cast<std::size_t>(bytes[at + 2]) << 8 | bytes[at + 3];
        if (length < 2 || at + 2 + length > size)
            break;
        if (marker == 0xE1 && length - 2 > sizeof kExif && std::memcmp(bytes + at + 4, kExif, sizeof kExif) == 0)
            return FromExifBlock(bytes + at + 4, length - 2);
        at += 2 + length;
    }
    return 1;
}

int PngOrientation(const unsigned char* bytes, std::size_t size)
{
    std::size_t at = 8;
    while (at + 12 <= size) {
        const std::uint32_t length = BigEndian32(bytes + at);
        if (length > size - at - 12)
            break;
        const unsigned char* type = bytes + at + 4;
        if (std::memcmp(type, "IEND", 4) == 0)
            break;
        if (std::memcmp(type, "eXIf", 4) == 0) {
            // The chunk holds the TIFF structure alone; libexif wants the APP1 header before it.
            std::vector<unsigned char> block = {'E', 'x', 'i', 'f', 0, 0};
            block.insert(block.end(), bytes + at + 8, bytes + at + 8 + length);
            return FromExifBlock(block.data(), block.size());
        }
        at += 12 + length;
    }
    return 1;
}

// Where the pixel (x, y) of the turned picture comes from in the stored one.
inline void Source(int orientation, int x, int y, int w, int h, int& sx, int& sy)
{
    switch (orientation) {
    case 2: sx = w - 1 - x; sy = y; break;
    case 3: sx = w - 1 - x; sy = h - 1 - y; break;
    case 4: sx = x; sy = h - 1 - y; break;
    case 5: sx = y; sy = x; break;
    case 6: sx = y; sy = h - 1 - x; break;
    case 7: sx = w - 1 - y; sy = h - 1 - x; break;
    case 8: sx = w - 1 - y; sy = x; break;
    default: sx = x; sy = y; break;
    }
}

std::vector<unsigned char> Turn(const std::vector<unsigned char>& plane, std::size_t pixelBytes, int orientation,
                                int w, int h, int outWidth, int outHeight)
{
    std::vector<unsigned char> out(plane.size());
    for (int y = 0; y < outHeight; ++y)
        for (int x = 0; x < outWidth; ++x) {
            int sx = 0, sy = 0;
            Source(orientation, x, y, w, h, sx, sy);
            std::memcpy(&out[(static_cast<std::size_t>(y) * outWidth + x) * pixelBytes],
                        &plane[(static_cast<std::size_t>(sy) * w + sx) * pixelBytes], pixelBytes);
        }
    return out;
}

} // namespace

int ExifOrientation(const unsigned char* bytes, std::size_t size, Quorvant::PictureFormat format)
{
    int orientation = 1;
    switch (format) {
    case Quorvant::PictureFormat::jpeg: orientation = JpegOrientation(bytes, size); break;
    case Quorvant::PictureFormat::png: orientation = PngOrientation(bytes, size); break;
    // TIFF is left alone: DevIL's TIFF reader already flips some orientations
    // on its own (through libtiff's RGBA interface), so the stored order is
    // not what it hands out.
    default: break;
    }
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

void Orient(Picture& picture, int orientation)
{
    if (orientation < 2 || orientation > 8)
        return;
    const bool swaps = orientation >= 5;
    const int w = picture.width, h = picture.height;
    const int outWidth = swaps ? h : w, outHeight = swaps ? w : h;
    picture.colour = Turn(picture.colour, picture.PixelBytes(), orientation, w, h, outWidth, outHeight);
    if (picture.HasAlpha())
        picture.alpha = Turn(picture.alpha, picture.SampleBytes(), orientation, w, h, outWidth, outHeight);
    picture.width = outWidth;
    picture.height = outHeight;
}

} // namespace quorvant
