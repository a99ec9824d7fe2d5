#include "PictureWriter.h"

#include <IL/il.h>

#include <cstring>
#include <vector>

#include "io/FileReplace.h"
#include "io/ImageEncode.h"

namespace quorvant {

bool WritePicture(const std::string& path, int width, int height, const unsigned char* pixels, int stride,
                  int channels, std::string& why)
{
    if (width <= 0 || height <= 0 || !pixels || (channels != 1 && channels != 3 && channels != 4)) {
        why = "no picture to write";
        return false;
    }
    ilInit();
    ilEnable(IL_FILE_OVERWRITE);
    const ILenum format = channels == 1 ? IL_LUMINANCE : channels == 3 ? IL_BGR : IL_BGRA;
    // Images made with ilTexImage start at the lower left: hand the rows over
    // bottom row first so the file shows the picture upright.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * channels;
    std::vector<unsigned char> packed(rowBytes * height);
    for (int y = 0; y < height; ++y)
        std::memcpy(&packed[rowBytes * (height - 1 - y)], pixels + static_cast<std::size_t>(stride) * y, rowBytes);
    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    std::vector<unsigned char> encoded;
    const bool made =
        ilTexImage(width, height, 1, static_cast<ILubyte>(channels), format, IL_UNSIGNED_BYTE, packed.data());
    const unsigned int error = made ? Quorvant::EncodeBoundImage(path.c_str(), encoded) : IL_ILLEGAL_OPERATION;
    while (ilGetError() != IL_NO_ERROR) {
    }
    ilBindImage(0);
    ilDeleteImages(1, &image);
    if (error != 0) {
        why = "could not be encoded (DevIL error " + std::to_string(error) + ")";
        return false;
    }
    return Quorvant::ReplaceFile(path, encoded.data(), encoded.size(), why);
}

} // namespace quorvant
