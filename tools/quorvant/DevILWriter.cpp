// The formats the command leaves to DevIL (BMP, TGA, PPM, PCX, SGI ...):
// 8-bit colour or grey, no alpha, no profile.
#include <IL/il.h>

#include <cstring>
#include <mutex>

#include "DevILLock.h"
#include "Encoders.h"
#include "io/ImageEncode.h"

namespace quorvant {

bool EncodeWithDevIL(const Picture& picture, const std::string& extension, std::vector<unsigned char>& bytes,
                     std::string& why)
{
    bytes.clear();
    if (picture.depth != 8 || (picture.channels != 1 && picture.channels != 3)) {
        why = "no picture to write";
        return false;
    }
    // Images made with ilTexImage start at the lower left: the rows go in
    // bottom row first so the file shows the picture upright.
    const std::size_t rowBytes = picture.RowBytes();
    std::vector<unsigned char> packed(rowBytes * picture.height);
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(&packed[rowBytes * (picture.height - 1 - y)], picture.colour.data() + rowBytes * y, rowBytes);

    const std::lock_guard<std::mutex> lock(DevILMutex());
    static const bool started = [] {
        ilInit();
        return true;
    }();
    (void)started;
    ilEnable(IL_FILE_OVERWRITE);
    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    const ILenum format = picture.channels == 1 ? IL_LUMINANCE : IL_BGR;
    const bool made = ilTexImage(picture.width, picture.height, 1, static_cast<ILubyte>(picture.channels), format,
                                 IL_UNSIGNED_BYTE, packed.data());
    const std::string name = "picture." + extension;
    const unsigned int error = made ? Quorvant::EncodeBoundImage(name.c_str(), bytes) : IL_ILLEGAL_OPERATION;
    while (ilGetError() != IL_NO_ERROR) {
    }
    ilBindImage(0);
    ilDeleteImages(1, &image);
    if (error != 0) {
        why = "could not be encoded (DevIL error " + std::to_string(error) + ")";
        return false;
    }
    return true;
}

} // namespace quorvant
