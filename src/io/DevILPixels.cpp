#include "io/DevILPixels.h"

#include <IL/il.h>

#include <cstring>
#include <mutex>
#include <new>

#include "io/DecodedPicture.h"
#include "io/ImageEncode.h"
#include "io/ImageLibrary.h"

namespace Quorvant {

namespace {

std::string Size(std::uint64_t width, std::uint64_t height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

void DrainErrors()
{
    while (ilGetError() != IL_NO_ERROR) {}
}

// One DevIL image, bound while it lives.
struct BoundImage {
    ILuint image = 0;
    BoundImage()
    {
        DrainErrors();
        ilGenImages(1, &image);
        ilBindImage(image);
    }
    ~BoundImage()
    {
        DrainErrors();
        ilBindImage(0);
        ilDeleteImages(1, &image);
    }
    BoundImage(const BoundImage&) = delete;
    BoundImage& operator=(const BoundImage&) = delete;
};

bool BoundImageHasAlpha()
{
    const ILint format = ilGetInteger(IL_IMAGE_FORMAT);
    if (format == IL_RGBA || format == IL_BGRA || format == IL_LUMINANCE_ALPHA)
        return true;
    if (format == IL_COLOUR_INDEX) {
        const ILint palette = ilGetInteger(IL_PALETTE_TYPE);
        return palette == IL_PAL_RGBA32 || palette == IL_PAL_BGRA32;
    }
    return false;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

bool DecodeToPlainPicture(const std::vector<unsigned char>& bytes, const PictureHeader& header, PlainPicture& out,
                          std::string& why)
{
    const auto lock = LockImageLibrary();
    StartImageLibrary();
    BoundImage bound;
    if (!DecodeProbedPicture(nullptr, bytes, header, why))
        return false;
    const std::uint64_t w = static_cast<std::uint32_t>(ilGetInteger(IL_IMAGE_WIDTH));
    const std::uint64_t h = static_cast<std::uint32_t>(ilGetInteger(IL_IMAGE_HEIGHT));
    if (w != header.width || h != header.height) {
        why = "declares " + Size(header.width, header.height) + " pixels but was decoded to " + Size(w, h);
        return false;
    }
    if (!BoundImageHoldsItsPixels(w, h)) {
        why = "was decoded without all of its " + Size(w, h) + " pixels";
        return false;
    }
    if (ilGetInteger(IL_IMAGE_FORMAT) == IL_COLOUR_INDEX && !BoundPaletteCoversIndices(w * h, why))
        return false;

    const bool alpha = BoundImageHasAlpha();
    const bool wide = ilGetInteger(IL_IMAGE_TYPE) == IL_UNSIGNED_SHORT &&
                      (header.format == PictureFormat::png || header.format == PictureFormat::tiff);
    const ILenum format = alpha ? IL_BGRA : IL_BGR;
    const ILint sample = wide ? 2 : 1;
    const ILint channels = alpha ? 4 : 3;
    if (ilConvertImage(format, wide ? IL_UNSIGNED_SHORT : IL_UNSIGNED_BYTE) != IL_TRUE ||
        static_cast<std::uint64_t>(ilGetInteger(IL_IMAGE_WIDTH)) != w ||
        static_cast<std::uint64_t>(ilGetInteger(IL_IMAGE_HEIGHT)) != h || ilGetInteger(IL_IMAGE_BPC) != sample ||
        ilGetInteger(IL_IMAGE_BPP) != channels * sample || !BoundImageHoldsItsPixels(w, h)) {
        why = "could not be converted to " + std::to_string(8 * sample) + "-bit colour";
        return false;
    }
    out.width = static_cast<std::uint32_t>(w);
    out.height = static_cast<std::uint32_t>(h);
    out.depth = 8 * sample;
    const std::size_t outRow = static_cast<std::size_t>(3 * sample) * w;
    try {
        out.colour.assign(outRow * h, 0);
        if (alpha)
            out.alpha.assign(static_cast<std::size_t>(sample) * w * h, 0);
        else
            out.alpha.clear();
    } catch (const std::bad_alloc&) {
        why = "does not fit in memory once decoded (" + Size(w, h) + " pixels)";
        return false;
    }
    // DevIL keeps rows bottom first unless the image says otherwise.
    const bool reverse = ilGetInteger(IL_IMAGE_ORIGIN) != IL_ORIGIN_UPPER_LEFT;
    const unsigned char* decoded = ilGetData();
    const std::size_t inRow = static_cast<std::size_t>(channels * sample) * w;
    for (std::uint64_t y = 0; y < h; ++y) {
        const unsigned char* in = decoded + (reverse ? h - 1 - y : y) * inRow;
        unsigned char* colour = out.colour.data() + y * outRow;
        if (!alpha) {
            std::memcpy(colour, in, inRow);
            continue;
        }
        unsigned char* a = out.alpha.data() + y * sample * w;
        for (std::uint64_t x = 0; x < w; ++x, in += 4 * sample) {
            std::memcpy(colour + 3 * sample * x, in, 3 * sample);
            std::memcpy(a + sample * x, in + 3 * sample, sample);
        }
    }
    return true;
}

bool FormatHoldsSize(const std::string& extension, std::uint64_t width, std::uint64_t height, std::string& why)
{
    const std::string format = Lower(extension);
    const std::string size = Size(width, height);
    auto side = [&](const char* name, std::uint64_t most) {
        if (width <= most && height <= most)
            return true;
        why = std::string(name) + " holds at most " + std::to_string(most) + " pixels a side, not " + size;
        return false;
    };
    // Headers of 16 bits a side (TGA, PCX, SGI); libjpeg's own limit; the
    // limit libpng sets by default, which DevIL's PNG writer runs into
    // without recovering.
    if (format == "tga" || format == "pcx" || format == "sgi" || format == "bw" || format == "rgb" || format == "rgba")
        return side(format == "tga" ? "TGA" : format == "pcx" ? "PCX" : "SGI", 65535);
    if (format == "jpg" || format == "jpeg" || format == "jpe")
        return side("JPEG", 65500);
    if (format == "png")
        return side("PNG", 1000000);
    if (format == "bmp" || format == "tif" || format == "tiff") {
        // 32-bit sizes: 3 bytes a pixel, rows of BMP padded to 4 bytes.
        const std::uint64_t bytes = ((3 * width + 3) & ~std::uint64_t{3}) * height;
        if (bytes + 1024 > 0xFFFFFFFFull) {
            why = std::string(format == "bmp" ? "BMP" : "TIFF") + " holds at most 4 GB of pixels, not " + size;
            return false;
        }
    }
    return true;
}

bool EncodePlainPicture(const unsigned char* colour, std::uint32_t width, std::uint32_t height, int channels,
                        const std::string& extension, std::vector<unsigned char>& bytes, std::string& why)
{
    bytes.clear();
    if (!colour || width == 0 || height == 0 || (channels != 1 && channels != 3)) {
        why = "no picture to write";
        return false;
    }
    if (!FormatHoldsSize(extension, width, height, why))
        return false;
    // Images made with ilTexImage start at the lower left: the rows go in
    // bottom row first so the file shows the picture upright.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * channels;
    std::vector<unsigned char> packed;
    try {
        packed.resize(rowBytes * height);
    } catch (const std::bad_alloc&) {
        why = "could not be encoded: out of memory";
        return false;
    }
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(&packed[rowBytes * (height - 1 - y)], colour + rowBytes * y, rowBytes);

    const auto lock = LockImageLibrary();
    StartImageLibrary();
    BoundImage bound;
    const ILenum format = channels == 1 ? IL_LUMINANCE : IL_BGR;
    const bool made =
        ilTexImage(width, height, 1, static_cast<ILubyte>(channels), format, IL_UNSIGNED_BYTE, packed.data());
    const std::string name = "picture." + extension;
    const unsigned int error = made ? EncodeBoundImage(name.c_str(), bytes) : IL_ILLEGAL_OPERATION;
    if (error != 0) {
        why = error == IL_OUT_OF_MEMORY ? "could not be encoded: out of memory"
                                        : "could not be encoded (DevIL error " + std::to_string(error) + ")";
        return false;
    }
    return true;
}

} // namespace Quorvant
