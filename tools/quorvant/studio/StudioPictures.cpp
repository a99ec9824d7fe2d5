#include "StudioPictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "EnginePictures.h"
#include "PictureDecode.h"
#include "PictureEncode.h"
#include "PictureResize.h"

namespace quorvant {

namespace {

void PutLE(std::string& out, std::size_t at, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

} // namespace

std::string PictureExtension(const std::string& bytes)
{
    return quorvant::PictureExtension(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

bool ReadPhoto(const std::string& path, Picture& picture, std::string& why)
{
    std::vector<unsigned char> bytes;
    InputNotes notes;
    return ReadInputBytes(path, bytes, why) && DecodePicture(bytes, InputSettings(), picture, notes, why);
}

bool WriteScaledPicture(Picture picture, const std::string& target, int width, int height, std::string& why)
{
    std::vector<unsigned char> bytes;
    OutputSettings settings;
    settings.depth = picture.depth;
    settings.strip = true;
    if (!ResizePictureTo(picture, width, height, why) || !EncodePicture(picture, "tif", settings, bytes, why) ||
        !WriteEncoded(target, bytes, -1, why)) {
        why = "cannot write the scaled copy " + target + ": " + why;
        return false;
    }
    return true;
}

bool LoadPhotoIntoEngine(const EngineApi& api, const std::string& path, std::string& why, PictureMetadata* metadata)
{
    Picture picture;
    if (!ReadPhoto(path, picture, why)) {
        why = "'" + path + "' " + why;
        return false;
    }
    if (!LoadIntoEngine(api, picture)) {
        why = "the engine could not take " + path;
        return false;
    }
    if (metadata)
        *metadata = std::move(picture.metadata);
    return true;
}

void PreviewSize(int width, int height, double megapixels, int& previewWidth, int& previewHeight)
{
    previewWidth = width;
    previewHeight = height;
    const double pixels = static_cast<double>(width) * height;
    const double limit = megapixels * 1e6;
    if (megapixels <= 0 || pixels <= limit)
        return;
    const double scale = std::sqrt(limit / pixels);
    previewWidth = static_cast<int>(std::lround(width * scale));
    previewHeight = static_cast<int>(std::lround(height * scale));
    // A thin strip keeps one pixel across and gives up length instead.
    const int most = std::max(1, static_cast<int>(limit));
    if (previewHeight < 1) {
        previewHeight = 1;
        previewWidth = std::min(width, most);
    } else if (previewWidth < 1) {
        previewWidth = 1;
        previewHeight = std::min(height, most);
    }
}

std::string EncodeBmp(int width, int height, const unsigned char* pixels, int stride, int channels)
{
    if (width <= 0 || height <= 0 || !pixels || (channels != 1 && channels != 3 && channels != 4))
        return "";
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * 3 + 3) & ~static_cast<std::size_t>(3);
    const std::size_t dataBytes = rowBytes * static_cast<std::size_t>(height);
    std::string out(54 + dataBytes, '\0');
    out[0] = 'B';
    out[1] = 'M';
    PutLE(out, 2, static_cast<std::uint32_t>(out.size()), 4);
    PutLE(out, 10, 54, 4);
    PutLE(out, 14, 40, 4);
    PutLE(out, 18, static_cast<std::uint32_t>(width), 4);
    PutLE(out, 22, static_cast<std::uint32_t>(height), 4); // positive: rows bottom first
    PutLE(out, 26, 1, 2);
    PutLE(out, 28, 24, 2);
    PutLE(out, 34, static_cast<std::uint32_t>(dataBytes), 4);
    PutLE(out, 38, 2835, 4); // 72 dpi
    PutLE(out, 42, 2835, 4);
    for (int y = 0; y < height; ++y) {
        const unsigned char* src = pixels + static_cast<std::size_t>(stride) * y;
        char* dst = &out[54 + rowBytes * static_cast<std::size_t>(height - 1 - y)];
        if (channels == 3) {
            std::memcpy(dst, src, static_cast<std::size_t>(width) * 3);
        } else {
            for (int x = 0; x < width; ++x) {
                const unsigned char* p = src + static_cast<std::size_t>(x) * channels;
                dst[3 * x] = static_cast<char>(p[0]);
                dst[3 * x + 1] = static_cast<char>(channels == 1 ? p[0] : p[1]);
                dst[3 * x + 2] = static_cast<char>(channels == 1 ? p[0] : p[2]);
            }
        }
    }
    return out;
}

} // namespace quorvant
