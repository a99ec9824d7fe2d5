#include "StudioPictures.h"

#include <IL/il.h>
#include <IL/ilu.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace quorvant {

namespace {

void InitDevIL()
{
    static const bool ready = [] {
        ilInit();
        iluInit();
        return true;
    }();
    (void)ready;
}

std::string DevILErrors()
{
    std::string text;
    for (ILenum e = ilGetError(); e != IL_NO_ERROR; e = ilGetError()) {
        const char* s = iluErrorString(e);
        if (!text.empty())
            text += "; ";
        text += s ? s : "unknown DevIL error";
    }
    return text;
}

// One DevIL image, bound while it lives.
class BoundImage {
public:
    BoundImage()
    {
        InitDevIL();
        ilGenImages(1, &id_);
        ilBindImage(id_);
    }
    ~BoundImage()
    {
        ilBindImage(0);
        ilDeleteImages(1, &id_);
    }
    BoundImage(const BoundImage&) = delete;
    BoundImage& operator=(const BoundImage&) = delete;

private:
    ILuint id_ = 0;
};

void PutLE(std::string& out, std::size_t at, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

} // namespace

std::string PictureExtension(const std::string& bytes)
{
    if (bytes.empty() || bytes.size() > 0xFFFFFFFFu)
        return "";
    InitDevIL();
    const ILenum type = ilDetermineTypeL(bytes.data(), static_cast<ILuint>(bytes.size()));
    while (ilGetError() != IL_NO_ERROR) {
    }
    switch (type) {
    case IL_PNG: return ".png";
    case IL_JPG: return ".jpg";
    case IL_BMP: return ".bmp";
    case IL_TIF: return ".tif";
    case IL_GIF: return ".gif";
    case IL_PNM: return ".ppm";
    case IL_PSD: return ".psd";
    case IL_TGA: return ".tga";
    case IL_SGI: return ".sgi";
    case IL_PCX: return ".pcx";
    case IL_ICO: return ".ico";
    case IL_HDR: return ".hdr";
    case IL_DDS: return ".dds";
    default: return "";
    }
}

bool ProbePicture(const std::string& path, int& width, int& height, std::string& why)
{
    BoundImage image;
    while (ilGetError() != IL_NO_ERROR) {
    }
    if (!ilLoadImage(path.c_str())) {
        const std::string errors = DevILErrors();
        why = "not a picture DevIL can read" + (errors.empty() ? std::string() : " (" + errors + ")");
        return false;
    }
    width = ilGetInteger(IL_IMAGE_WIDTH);
    height = ilGetInteger(IL_IMAGE_HEIGHT);
    if (width <= 0 || height <= 0) {
        why = "the picture is empty";
        return false;
    }
    return true;
}

bool WriteScaledPicture(const std::string& source, const std::string& target, int width, int height,
                        std::string& why)
{
    BoundImage image;
    while (ilGetError() != IL_NO_ERROR) {
    }
    if (!ilLoadImage(source.c_str())) {
        why = "cannot read the photo to scale it: " + DevILErrors();
        return false;
    }
    // Colour-index pictures are scaled as colours, not as palette indices.
    if (ilGetInteger(IL_IMAGE_FORMAT) == IL_COLOUR_INDEX)
        ilConvertImage(IL_RGB, IL_UNSIGNED_BYTE);
    iluImageParameter(ILU_FILTER, ILU_SCALE_TRIANGLE);
    if (!iluScale(static_cast<ILuint>(width), static_cast<ILuint>(height), 1)) {
        why = "cannot scale the photo: " + DevILErrors();
        return false;
    }
    ilEnable(IL_FILE_OVERWRITE);
    if (!ilSave(IL_PNG, target.c_str())) {
        why = "cannot write the scaled copy " + target + ": " + DevILErrors();
        return false;
    }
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
