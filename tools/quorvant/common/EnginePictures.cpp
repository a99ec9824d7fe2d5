#include "EnginePictures.h"

#include <cstring>
#include <vector>

#include "PictureEncode.h"

namespace quorvant {

namespace {

void Receive8(int width, int height, unsigned char* pixels, int stride, int channels, uintptr_t user)
{
    auto* picture = reinterpret_cast<Picture*>(user);
    picture->width = width;
    picture->height = height;
    picture->depth = 8;
    picture->channels = channels;
    picture->colour.clear();
    if (!pixels || width <= 0 || height <= 0 || (channels != 1 && channels != 3))
        return;
    const std::size_t row = picture->RowBytes();
    picture->colour.resize(row * height);
    for (int y = 0; y < height; ++y)
        std::memcpy(picture->colour.data() + row * y, pixels + static_cast<std::size_t>(stride) * y, row);
}

void Receive16(int width, int height, const uint16_t* pixels, int stride, int channels, uintptr_t user)
{
    auto* picture = reinterpret_cast<Picture*>(user);
    picture->width = width;
    picture->height = height;
    picture->depth = 16;
    picture->channels = channels;
    picture->colour.clear();
    if (!pixels || width <= 0 || height <= 0 || (channels != 1 && channels != 3))
        return;
    const std::size_t row = picture->RowBytes();
    picture->colour.resize(row * height);
    const auto* bytes = reinterpret_cast<const unsigned char*>(pixels);
    for (int y = 0; y < height; ++y)
        std::memcpy(picture->colour.data() + row * y, bytes + static_cast<std::size_t>(stride) * y, row);
}

} // namespace

bool LoadIntoEngine(const EngineApi& api, const Picture& picture)
{
    const int stride = static_cast<int>(picture.RowBytes());
    const int layout = picture.channels == 1 ? QVT_GREY : QVT_BGR;
    const bool loaded =
        picture.depth == 16
            ? api.qvtLoadImageFromMemory16(picture.Words(), picture.width, picture.height, stride, layout)
            : api.qvtLoadImageFromMemory(picture.colour.data(), picture.width, picture.height, stride, layout);
    return loaded && api.qvtImageLoaded();
}

bool FetchFromEngine(const EngineApi& api, const std::string& stage, unsigned index, int depth, Picture& picture)
{
    picture = Picture();
    picture.width = -1;
    const auto user = reinterpret_cast<uintptr_t>(&picture);
    const int fetched = depth == 16 ? api.qvtGetImage16ViaCallback(stage.c_str(), index, &Receive16, user)
                                    : api.qvtGetImageViaCallback(stage.c_str(), index, &Receive8, user);
    return fetched && picture.width >= 0;
}

bool SaveFinalPicture(const EngineApi& api, const std::string& path, std::string& why, const PictureMetadata& metadata)
{
    Picture picture;
    if (!FetchFromEngine(api, "CopyOutProcess", 0, 8, picture) || picture.colour.empty()) {
        why = "the engine has no final picture";
        return false;
    }
    picture.metadata = metadata;
    std::vector<unsigned char> bytes;
    return EncodePicture(picture, FormatOfPath(path), OutputSettings(), bytes, why) &&
           WriteEncoded(path, bytes, -1, why);
}

} // namespace quorvant
