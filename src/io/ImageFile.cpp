#include "io/ImageFile.h"

#include <IL/il.h>
#include <IL/ilu.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Diagnostics.h"
#include "platform/MessageBox.h"
#include "platform/ParallelFor.h"
#include "platform/PathExists.h"
#include "platform/SystemError.h"

namespace Quorvant {

namespace {

std::int32_t PaddedStride(std::uint32_t rowBytes)
{
    return static_cast<std::int32_t>(rowBytes % 4 ? rowBytes - rowBytes % 4 + 4 : rowBytes);
}

// Unbinds and deletes the DevIL image made by one load or save.
void ReleaseDevILImage(ILuint image)
{
    ilBindImage(0);
    ilDeleteImages(1, &image);
}

void WarnUnknownExtension(const char* path)
{
    const char* dot = std::strrchr(path, '.');
    char text[1024];
    std::snprintf(text, sizeof text,
                  "The given file extension (%s) is not recognized.\nTrying to infer format from header. This may fail!",
                  dot ? dot : "None given");
    ShowInformationBox("Pixmill.dll Warning:", text);
}

} // namespace

void PrintLibraryErrors(int tag)
{
    int count = 0;
    for (ILenum error = ilGetError(); error != IL_NO_ERROR; error = ilGetError()) {
        const char* text = iluErrorString(error);
        Print("%3i (L%3i): Error: %s\n", ++count, tag, text ? text : "");
    }
}

void PrintLastSystemError()
{
    PrintLine(LastSystemErrorText());
}

FileResult ReadBoundImage(unsigned int image, std::uint32_t& width, std::uint32_t& height,
                          std::int32_t& stride, std::uint8_t& channels, unsigned char*& pixels, bool bgrOrder)
{
    PrintLibraryErrors(46);
    ilBindImage(image);
    width = static_cast<std::uint32_t>(ilGetInteger(IL_IMAGE_WIDTH));
    height = static_cast<std::uint32_t>(ilGetInteger(IL_IMAGE_HEIGHT));

    // Always three channels out, whatever the file holds.
    channels = 3;
    const ILenum format = bgrOrder ? IL_BGR : IL_RGB;
    const std::uint32_t rowBytes = channels * width;
    stride = PaddedStride(rowBytes);
    const std::size_t bytes = static_cast<std::size_t>(stride) * height;

    unsigned char* packed = static_cast<unsigned char*>(std::malloc(bytes ? bytes : 1));
    if (!packed)
        return fr_out_of_memory;

    if (ilGetInteger(IL_IMAGE_FORMAT) == IL_COLOUR_INDEX)
        ilConvertImage(format, IL_UNSIGNED_BYTE);

    // DevIL keeps rows bottom first unless the image says otherwise; the
    // buffer always starts with the top row.
    const bool reverseRows = ilGetInteger(IL_IMAGE_ORIGIN) != IL_ORIGIN_UPPER_LEFT;

    PrintLibraryErrors(0);
    const ILuint copied = ilCopyPixels(0, 0, 0, width, height, 1, format, IL_UNSIGNED_BYTE, packed);
    PrintLibraryErrors(0);
    if (copied == 0) {
        // Nothing usable came out: report it instead of handing back garbage.
        std::free(packed);
        return fr_unsupported;
    }

    if (rowBytes % 4 != 0 || reverseRows) {
        unsigned char* laid = static_cast<unsigned char*>(std::malloc(bytes ? bytes : 1));
        if (!laid) {
            std::free(packed);
            return fr_out_of_memory;
        }
        const std::int32_t laidStride = stride;
        ParallelRows(height, [&](std::int64_t i) {
            const std::int64_t target = reverseRows ? height - 1 - i : i;
            std::memcpy(laid + static_cast<std::size_t>(target) * laidStride,
                        packed + static_cast<std::size_t>(i) * rowBytes, rowBytes);
        });
        std::free(packed);
        packed = laid;
    }
    pixels = packed;
    return fr_ok;
}

FileResult LoadImageFile(const char* path, std::uint32_t& width, std::uint32_t& height, std::int32_t& stride,
                         std::uint8_t& channels, unsigned char*& pixels, bool bgrOrder)
{
    if (!path || !PathExists(path))
        return fr_file_not_found;

    if (ilTypeFromExt(path) == IL_TYPE_UNKNOWN)
        WarnUnknownExtension(path);

    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    PrintLibraryErrors(155);

    if (!ilLoadImage(path)) {
        ReleaseDevILImage(image);
        return fr_unsupported;
    }
    const FileResult result = ReadBoundImage(image, width, height, stride, channels, pixels, bgrOrder);
    ReleaseDevILImage(image);
    return result;
}

FileResult WriteBoundImage(unsigned int image, std::uint32_t width, std::uint32_t height, std::int32_t stride,
                           std::uint8_t channels, const unsigned char* pixels, bool bgrOrder, bool reverseRows)
{
    ilBindImage(image);
    ILenum format;
    switch (channels) {
    case 1: format = IL_LUMINANCE; break;
    case 3: format = bgrOrder ? IL_BGR : IL_RGB; break;
    case 4: format = bgrOrder ? IL_BGRA : IL_RGBA; break;
    default: return fr_unsupported;
    }

    const std::size_t rowBytes = static_cast<std::size_t>(channels) * width;
    unsigned char* packed = nullptr;
    const unsigned char* rows = pixels;
    if (static_cast<std::size_t>(stride) != rowBytes || reverseRows) {
        const std::size_t bytes = rowBytes * height;
        packed = static_cast<unsigned char*>(std::malloc(bytes ? bytes : 1));
        if (!packed)
            return fr_out_of_memory;
        ParallelRows(height, [&](std::int64_t i) {
            const std::int64_t target = reverseRows ? height - 1 - i : i;
            std::memcpy(packed + static_cast<std::size_t>(target) * rowBytes,
                        pixels + static_cast<std::size_t>(i) * stride, rowBytes);
        });
        rows = packed;
    }
    // DevIL copies the pixels; it never writes through the pointer.
    const ILboolean taken =
        ilTexImage(width, height, 1, channels, format, IL_UNSIGNED_BYTE, const_cast<unsigned char*>(rows));
    std::free(packed);
    return taken ? fr_ok : fr_unsupported;
}

FileResult SaveImageFile(const char* path, std::uint32_t width, std::uint32_t height, std::int32_t stride,
                         std::uint8_t channels, const unsigned char* pixels)
{
    if (!path || !std::strchr(path, '.'))
        return fr_no_extension;

    ILuint image = 0;
    ilGenImages(1, &image);
    const FileResult handed = WriteBoundImage(image, width, height, stride, channels, pixels, true, true);
    if (handed == fr_out_of_memory) {
        ReleaseDevILImage(image);
        return fr_out_of_memory;
    }
    if (handed != fr_ok || !ilSaveImage(path)) {
        Print("Error: %i\n", static_cast<int>(ilGetError()));
        ReleaseDevILImage(image);
        return fr_unsupported;
    }
    ReleaseDevILImage(image);
    return fr_ok;
}

} // namespace Quorvant
