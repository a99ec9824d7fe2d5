#include "io/DecodedPicture.h"

#include <IL/il.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "io/PictureLimits.h"
#include "io/TiffCheck.h"
#include "kernels/color/BytePictures.h"

namespace Quorvant {

namespace {

ILenum DevILType(PictureFormat format)
{
    switch (format) {
    case PictureFormat::png: return IL_PNG;
    case PictureFormat::jpeg: return IL_JPG;
    case PictureFormat::bmp: return IL_BMP;
    case PictureFormat::tga: return IL_TGA;
    case PictureFormat::tiff: return IL_TIF;
    case PictureFormat::pnm: return IL_PNM;
    case PictureFormat::unknown: break;
    }
    return IL_TYPE_UNKNOWN;
}

// TIFF is decoded from a file: libtiff seeks through DevIL's reader, and
// DevIL's reader of a memory block lets a wild offset wrap past its bound
// (found by fuzzing), while reads from a file stop at its end. Its pages are
// measured through libtiff first, which can read other sizes from a damaged
// directory than the header walk finds.
bool DecodeTiff(const char* path, const std::vector<unsigned char>& bytes, std::string& why)
{
    std::string copy;
    if (!path) {
        char name[] = "/tmp/quorvant-tiff-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0) {
            why = "could not be decoded: no temporary file for the TIFF picture";
            return false;
        }
        const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        ::close(fd);
        copy = name;
        if (!written) {
            ::unlink(name);
            why = "could not be decoded: no room for a temporary copy of the TIFF picture";
            return false;
        }
        path = copy.c_str();
    }
    bool ok = CheckTiffPages(path, PixelLimit(), why);
    if (ok && !ilLoad(IL_TIF, path)) {
        why = "could not be decoded as a TIFF picture (damaged or of an unsupported kind)";
        ok = false;
    }
    if (!copy.empty())
        ::unlink(copy.c_str());
    return ok;
}

} // namespace

bool DecodeProbedPicture(const char* path, const std::vector<unsigned char>& bytes, const PictureHeader& header,
                         std::string& why)
{
    if (header.format == PictureFormat::tiff)
        return DecodeTiff(path, bytes, why);
    // A PNM is decoded from its rewrite (see PictureHeader).
    const std::vector<unsigned char>& source = header.rewritten.empty() ? bytes : header.rewritten;
    if (ilLoadL(DevILType(header.format), source.data(), static_cast<ILuint>(source.size())))
        return true;
    why = std::string("could not be decoded as a ") + FormatName(header.format) +
          " picture (damaged or of an unsupported kind)";
    return false;
}

bool BoundImageHoldsItsPixels(std::uint64_t width, std::uint64_t height)
{
    const std::uint64_t expected = width * height * static_cast<std::uint64_t>(ilGetInteger(IL_IMAGE_BPP));
    return ilGetData() != nullptr && ilGetInteger(IL_IMAGE_DEPTH) == 1 && expected != 0 &&
           static_cast<std::uint64_t>(static_cast<ILuint>(ilGetInteger(IL_IMAGE_SIZE_OF_DATA))) == expected;
}

bool BoundPaletteCoversIndices(std::uint64_t pixels, std::string& why)
{
    const ILint colours = ilGetInteger(IL_PALETTE_NUM_COLS);
    if (ilGetInteger(IL_IMAGE_BPC) != 1 || ilGetInteger(IL_IMAGE_BPP) != 1 || !ilGetPalette() || colours <= 0) {
        why = "has a palette picture without a usable palette";
        return false;
    }
    if (colours >= 256)
        return true;
    const ILubyte* index = ilGetData();
    const std::size_t first = FirstByteNotBelow(index, pixels, static_cast<unsigned>(colours));
    if (first < pixels) {
        why = "uses colour " + std::to_string(index[first]) + " of a palette of " + std::to_string(colours);
        return false;
    }
    return true;
}

} // namespace Quorvant
