#include "io/ImageFile.h"

#include <IL/il.h>
#include <IL/ilu.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "io/FileReplace.h"
#include "io/DevILPixels.h"
#include "io/ImageEncode.h"
#include "io/ImageLibrary.h"
#include "io/FileState.h"
#include "image/Image.h"
#include "io/DecodedPicture.h"
#include "io/ImageProbe.h"
#include "io/PictureLimits.h"
#include "kernels/color/BytePictures.h"
#include "platform/Diagnostics.h"
#include "platform/FixedDiagnostics.h"
#include "platform/MessageBox.h"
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
    std::snprintf(
        text, sizeof text,
        "The given file extension (%s) is not recognized.\nTrying to infer format from header. This may fail!",
        dot ? dot : "None given");
    ShowInformationBox(Fixed::kUnknownExtensionCaption, text);
}

std::string& LastError() { return CurrentPictureFileState().lastError; }

// Records and prints why a file was refused; one line, then the result code
// whose text the callers print.
FileResult Refuse(const char* operation, const char* path, const std::string& why, FileResult result)
{
    LastError() = why;
    Print("%s: '%s' %s\n", operation, path, why.c_str());
    return result;
}

// The whole file in memory: what is checked is what gets decoded. False with
// the system's reason, or with outOfMemory set.
bool ReadWholeFile(const char* path, std::vector<unsigned char>& bytes, std::string& why, bool& outOfMemory)
{
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        why = std::string("could not be read: ") + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (::fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool folder = S_ISDIR(st.st_mode);
        std::fclose(file);
        why = std::string("could not be read: ") + (folder ? std::strerror(EISDIR) : "not a regular file");
        return false;
    }
    // DevIL reads from memory with a 32-bit length.
    if (static_cast<std::uint64_t>(st.st_size) > 0xFFFFFFFFu) {
        std::fclose(file);
        why = "is larger than 4294967295 bytes, more than the decoders read";
        return false;
    }
    try {
        bytes.resize(static_cast<std::size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
        std::fclose(file);
        outOfMemory = true;
        why = "does not fit in memory (" + std::to_string(st.st_size) + " bytes)";
        return false;
    }
    const std::size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || got != bytes.size()) {
        why = std::string("could not be read: ") + (failed ? std::strerror(errno) : "it changed while being read");
        return false;
    }
    return true;
}

std::string Megabytes(std::uint64_t bytes) { return std::to_string((bytes + 999999) / 1000000) + " MB"; }

std::string Size(std::uint64_t width, std::uint64_t height)
{
    return std::to_string(width) + " x " + std::to_string(height);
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

void PrintLastSystemError() { PrintLine(LastSystemErrorText()); }

const std::string& LastImageFileError() { return LastError(); }

FileResult ReadBoundImage(unsigned int image, std::uint32_t& width, std::uint32_t& height, std::int32_t& stride,
                          std::uint8_t& channels, unsigned char*& pixels, bool bgrOrder, std::string& why)
{
    PrintLibraryErrors(Fixed::kErrorsBeforePixels);
    ilBindImage(image);
    const std::uint64_t w = static_cast<std::uint32_t>(ilGetInteger(IL_IMAGE_WIDTH));
    const std::uint64_t h = static_cast<std::uint32_t>(ilGetInteger(IL_IMAGE_HEIGHT));
    if (w == 0 || h == 0 || w * h > PixelLimit()) {
        why = "was decoded to " + Size(w, h) + " pixels, outside 1 to " + std::to_string(PixelLimit());
        return fr_unsupported;
    }
    // The decoder's buffer must hold every pixel it claims before anything
    // reads it.
    if (!BoundImageHoldsItsPixels(w, h)) {
        why = "was decoded without all of its " + Size(w, h) + " pixels";
        return fr_unsupported;
    }
    if (ilGetInteger(IL_IMAGE_FORMAT) == IL_COLOUR_INDEX && !BoundPaletteCoversIndices(w * h, why))
        return fr_unsupported;

    // Always three channels out, whatever the file holds.
    const ILenum format = bgrOrder ? IL_BGR : IL_RGB;
    PrintLibraryErrors(Fixed::kErrorsAroundCopy);
    const bool converted = ilConvertImage(format, IL_UNSIGNED_BYTE) == IL_TRUE;
    PrintLibraryErrors(Fixed::kErrorsAroundCopy);
    if (!converted) {
        why = "could not be converted to 8-bit colour";
        return fr_unsupported;
    }
    if (static_cast<std::uint64_t>(ilGetInteger(IL_IMAGE_WIDTH)) != w ||
        static_cast<std::uint64_t>(ilGetInteger(IL_IMAGE_HEIGHT)) != h ||
        ilGetInteger(IL_IMAGE_FORMAT) != static_cast<ILint>(format) ||
        ilGetInteger(IL_IMAGE_TYPE) != IL_UNSIGNED_BYTE || ilGetInteger(IL_IMAGE_BPP) != 3 ||
        !BoundImageHoldsItsPixels(w, h)) {
        why = "was converted without all of its " + Size(w, h) + " pixels";
        return fr_unsupported;
    }

    channels = 3;
    const std::size_t rowBytes = static_cast<std::size_t>(3 * w);
    const std::int32_t laidStride = PaddedStride(static_cast<std::uint32_t>(rowBytes));
    unsigned char* laid = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(laidStride) * h));
    if (!laid) {
        why = "does not fit in memory once decoded (" + Size(w, h) + " pixels)";
        return fr_out_of_memory;
    }
    // DevIL keeps rows bottom first unless the image says otherwise; the
    // buffer always starts with the top row.
    const bool reverseRows = ilGetInteger(IL_IMAGE_ORIGIN) != IL_ORIGIN_UPPER_LEFT;
    CopyRows(ilGetData(), static_cast<std::ptrdiff_t>(rowBytes), laid, laidStride, rowBytes, h, reverseRows);
    width = static_cast<std::uint32_t>(w);
    height = static_cast<std::uint32_t>(h);
    stride = laidStride;
    pixels = laid;
    return fr_ok;
}

FileResult LoadImageFile(const char* path, std::uint32_t& width, std::uint32_t& height, std::int32_t& stride,
                         std::uint8_t& channels, unsigned char*& pixels, bool bgrOrder)
{
    constexpr const char* kOperation = "LoadImageFile";
    LastError().clear();
    if (!path || !PathExists(path)) {
        LastError() = "does not exist";
        return fr_file_not_found;
    }

    // The warning stays for unknown extensions, though the format is always
    // taken from the file's first bytes, never from its name.
    if (std::unique_lock lock = LockImageLibrary(); ilTypeFromExt(path) == IL_TYPE_UNKNOWN) {
        lock.unlock();
        WarnUnknownExtension(path);
    }

    std::vector<unsigned char> bytes;
    std::string why;
    bool outOfMemory = false;
    if (!ReadWholeFile(path, bytes, why, outOfMemory))
        return Refuse(kOperation, path, why, outOfMemory ? fr_out_of_memory : fr_unsupported);

    PictureHeader header;
    if (!ProbePicture({bytes.data(), bytes.size(), PixelLimit()}, header, why))
        return Refuse(kOperation, path, why, fr_unsupported);
    const std::uint64_t needed = header.totalPixels * kEngineBytesPerPixel + bytes.size();
    const std::uint64_t available = AvailableMemory();
    if (needed > available)
        return Refuse(kOperation, path,
                      "needs about " + Megabytes(needed) + " of memory for its " + Size(header.width, header.height) +
                          " pixels, more than the " + Megabytes(available) + " available",
                      fr_out_of_memory);

    const auto lock = LockImageLibrary();
    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    PrintLibraryErrors(Fixed::kErrorsBeforeLoad);

    if (!DecodeProbedPicture(path, bytes, header, why)) {
        ReleaseDevILImage(image);
        return Refuse(kOperation, path, why, fr_unsupported);
    }
    bytes = std::vector<unsigned char>(); // the file's bytes are not needed any more
    header.rewritten = std::vector<unsigned char>();
    FileResult result = fr_ok;
    if (static_cast<std::uint32_t>(ilGetInteger(IL_IMAGE_WIDTH)) != header.width ||
        static_cast<std::uint32_t>(ilGetInteger(IL_IMAGE_HEIGHT)) != header.height) {
        why = "declares " + Size(header.width, header.height) + " pixels but was decoded to " +
              Size(static_cast<std::uint32_t>(ilGetInteger(IL_IMAGE_WIDTH)),
                   static_cast<std::uint32_t>(ilGetInteger(IL_IMAGE_HEIGHT)));
        result = fr_unsupported;
    } else {
        result = ReadBoundImage(image, width, height, stride, channels, pixels, bgrOrder, why);
    }
    ReleaseDevILImage(image);
    return result == fr_ok ? fr_ok : Refuse(kOperation, path, why, result);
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
        CopyRows(pixels, stride, packed, static_cast<std::ptrdiff_t>(rowBytes), rowBytes, height, reverseRows);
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
    LastError().clear();
    if (!path || !std::strchr(path, '.')) {
        LastError() = "has no extension to choose a format by";
        return fr_no_extension;
    }
    // A size the format cannot hold is refused before DevIL sees it: its
    // writers wrap 16-bit headers or crash in libpng's own size check.
    std::string tooLarge;
    if (!FormatHoldsSize(std::strrchr(path, '.') + 1, width, height, tooLarge)) {
        LastError() = "could not be written: " + tooLarge;
        Print("SaveImageFile: could not write '%s': %s\n", path, LastError().c_str());
        return fr_unsupported;
    }

    std::unique_lock lock = LockImageLibrary();
    ILuint image = 0;
    ilGenImages(1, &image);
    const FileResult handed = WriteBoundImage(image, width, height, stride, channels, pixels, true, true);
    if (handed != fr_ok) {
        if (handed != fr_out_of_memory)
            Print("Error: %i\n", static_cast<int>(ilGetError()));
        ReleaseDevILImage(image);
        LastError() = handed == fr_out_of_memory ? "could not be written: out of memory"
                                                 : "could not be written: DevIL refused the pixels";
        return handed;
    }
    // Encode in memory first: DevIL's own file output truncates the target
    // before it starts and never reports a failed write.
    std::vector<unsigned char> encoded;
    const unsigned int error = EncodeBoundImage(path, encoded);
    ReleaseDevILImage(image);
    if (error == IL_OUT_OF_MEMORY) {
        LastError() = "could not be encoded: out of memory";
        return fr_out_of_memory;
    }
    if (error != 0) {
        Print("Error: %i\n", static_cast<int>(error));
        const char* text = iluErrorString(error);
        LastError() = std::string("could not be encoded: ") + (text ? text : "DevIL failed");
        return fr_unsupported;
    }
    lock.unlock();
    std::string why;
    if (!ReplaceFile(path, encoded.data(), encoded.size(), why)) {
        LastError() = why;
        Print("SaveImageFile: could not write '%s': %s\n", path, why.c_str());
        return fr_unsupported;
    }
    return fr_ok;
}

FileResult LoadImageFile(const char* path, Image& image, bool bgrOrder)
{
    std::uint32_t width = 0, height = 0;
    std::int32_t stride = 0;
    std::uint8_t channels = 0;
    unsigned char* pixels = nullptr;
    const FileResult result = LoadImageFile(path, width, height, stride, channels, pixels, bgrOrder);
    if (result != fr_ok)
        return result;
    try {
        Image loaded(image.name, ct_rgb);
        loaded.Allocate(Image::t_byte, channels, width, height, pixels);
        std::free(pixels);
        image.CopyFrom(loaded);
        image.colorTag = ct_rgb;
    } catch (const std::bad_alloc&) {
        std::free(pixels);
        return fr_out_of_memory;
    }
    return fr_ok;
}

FileResult SaveImageFile(const char* path, const Image& image)
{
    if (image.format != Image::t_byte)
        return fr_unsupported;
    return SaveImageFile(path, image.width, image.height, image.stride, static_cast<std::uint8_t>(image.nChannels),
                         image.data);
}

} // namespace Quorvant
