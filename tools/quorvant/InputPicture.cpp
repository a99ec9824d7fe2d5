#include "InputPicture.h"

#include <IL/il.h>
#include <IL/ilu.h>

#include <cstdlib>

#include "io/ImageFile.h"
#include "io/PictureLimits.h"

namespace quorvant {

bool PrepareInput(const std::string& path, const ResizeRequest& resize, InputPicture& picture, std::string& why)
{
    picture = InputPicture{};
    picture.path = path;
    if (!resize.set)
        return true;
    static const bool ready = [] {
        ilInit();
        iluInit();
        return true;
    }();
    (void)ready;
    std::uint32_t width = 0, height = 0;
    std::int32_t stride = 0;
    std::uint8_t channels = 0;
    unsigned char* pixels = nullptr;
    if (Quorvant::LoadImageFile(path.c_str(), width, height, stride, channels, pixels, true) != Quorvant::fr_ok) {
        why = Quorvant::LastImageFileError();
        return false;
    }
    int newWidth = 0, newHeight = 0;
    ResizedSize(resize, static_cast<int>(width), static_cast<int>(height), newWidth, newHeight);
    const std::uint64_t area = static_cast<std::uint64_t>(newWidth) * static_cast<std::uint64_t>(newHeight);
    if (area > Quorvant::kDefaultPixelLimit) {
        std::free(pixels);
        why = "resized to " + std::to_string(newWidth) + " x " + std::to_string(newHeight) +
              " it would be above the limit of " + std::to_string(Quorvant::kDefaultPixelLimit) + " pixels";
        return false;
    }
    picture.inMemory = true;
    picture.width = newWidth;
    picture.height = newHeight;
    picture.pixels = ResizePixels(pixels, static_cast<int>(width), static_cast<int>(height), stride, channels,
                                  newWidth, newHeight);
    std::free(pixels);
    return true;
}

bool LoadInput(const EngineApi& api, const InputPicture& picture)
{
    if (!picture.inMemory)
        return api.qvtLoadImage(picture.path.c_str()) && api.qvtImageLoaded();
    return api.qvtLoadImageFromMemory(picture.pixels.data(), picture.width, picture.height, picture.width * 3,
                                      QVT_BGR) &&
           api.qvtImageLoaded();
}

} // namespace quorvant
