#pragma once
// Image files through DevIL: reading PNG, JPEG, BMP, TGA, TIFF and PNM
// pictures (recognised by their first bytes, their headers checked before
// DevIL decodes them) into 8-bit display pixels, and writing such pixels in
// the format the file name's extension selects. Pixel buffers are laid out
// top row first, each row padded to a multiple of 4 bytes, and allocated with
// the C allocator.
#include <cstdint>
#include <string>

namespace Quorvant {

class Image;

enum FileResult : std::int32_t {
    fr_ok = 0,
    fr_file_not_found = 2,
    fr_unsupported = 3,
    fr_no_extension = 4,
    fr_out_of_memory = 5,
};

// Reads the file at path into a new buffer of 3 channels (blue, green, red
// when bgrOrder is set, else red, green, blue), whatever the file holds. On
// fr_ok the caller owns pixels and frees it with free(); on any other result
// no buffer is left allocated and pixels is not touched. A file that is read
// but refused (not an accepted format, a damaged or truncated header, above
// the pixel limit, more than memory can hold, undecodable) prints one line
// "LoadImageFile: 'path' <reason>" and gives fr_unsupported, or
// fr_out_of_memory when memory is what is missing.
FileResult LoadImageFile(const char* path, std::uint32_t& width, std::uint32_t& height, std::int32_t& stride,
                         std::uint8_t& channels, unsigned char*& pixels, bool bgrOrder);

// The same into an 8-bit image of 3 channels, top row first, tagged ct_rgb;
// on any other result than fr_ok the image is left as it was.
FileResult LoadImageFile(const char* path, Image& image, bool bgrOrder);

// Writes the buffer (1, 3 or 4 channels, colour in blue, green, red order,
// top row first) to path; DevIL picks the format from the extension. The
// buffer is only read. The picture is encoded in memory and replaces the file
// only once completely written (FileReplace.h): a failed write prints
// "SaveImageFile: could not write 'path': <reason>", gives fr_unsupported and
// leaves an existing file as it was.
FileResult SaveImageFile(const char* path, std::uint32_t width, std::uint32_t height, std::int32_t stride,
                         std::uint8_t channels, const unsigned char* pixels);
// The same for an 8-bit image.
FileResult SaveImageFile(const char* path, const Image& image);

// Extracts the pixels of the given DevIL image (bound on entry, left bound)
// once the image is shown to hold every pixel it claims, before and after its
// conversion to 8-bit colour; otherwise a result with the reason in why.
FileResult ReadBoundImage(unsigned int image, std::uint32_t& width, std::uint32_t& height, std::int32_t& stride,
                          std::uint8_t& channels, unsigned char*& pixels, bool bgrOrder, std::string& why);

// Why the last LoadImageFile or SaveImageFile failed, as the text that follows
// the file's name in its printed line; empty after a success.
const std::string& LastImageFileError();

// Binds the given DevIL image and hands it a copy of the buffer, with the rows
// reversed when asked: fr_out_of_memory when the packed copy cannot be made,
// fr_unsupported when DevIL refuses the pixels (or the channel count is not
// 1, 3 or 4).
FileResult WriteBoundImage(unsigned int image, std::uint32_t width, std::uint32_t height, std::int32_t stride,
                           std::uint8_t channels, const unsigned char* pixels, bool bgrOrder, bool reverseRows);

// Prints and clears every error DevIL has pending, numbered from 1.
void PrintLibraryErrors(int tag);

// Prints the system's text for the last error, followed by a line feed.
void PrintLastSystemError();

} // namespace Quorvant
