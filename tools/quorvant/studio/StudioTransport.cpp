#include "StudioTransport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Picture.h"
#include "PictureEncode.h"
#include "PictureResize.h"
#include "StudioPictures.h"

namespace quorvant {

namespace {

// One pixel of the picture as blue, green, red.
inline void PixelAt(const StudioPicture& p, int x, int y, unsigned char bgr[3])
{
    const unsigned char* s =
        p.pixels.data() + static_cast<std::size_t>(p.stride) * y + static_cast<std::size_t>(x) * p.channels;
    bgr[0] = s[0];
    bgr[1] = p.channels == 1 ? s[0] : s[1];
    bgr[2] = p.channels == 1 ? s[0] : s[2];
}

std::string CanvasPixels(const StudioPicture& p, const ImageRegion& r)
{
    std::string out(static_cast<std::size_t>(r.w) * r.h * 4, '\xff');
    auto* d = reinterpret_cast<unsigned char*>(out.data());
    for (int y = r.y; y < r.y + r.h; ++y) {
        if (p.channels == 1) {
            for (int x = r.x; x < r.x + r.w; ++x, d += 4) {
                unsigned char bgr[3];
                PixelAt(p, x, y, bgr);
                d[0] = bgr[2];
                d[1] = bgr[1];
                d[2] = bgr[0];
            }
            continue;
        }
        // The common case in one plain pass over the row.
        const unsigned char* s =
            p.pixels.data() + static_cast<std::size_t>(p.stride) * y + static_cast<std::size_t>(r.x) * p.channels;
        const int step = p.channels;
        for (int x = 0; x < r.w; ++x, s += step, d += 4) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
    }
    return out;
}

Picture CommandPicture(const StudioPicture& p, const ImageRegion& r)
{
    Picture picture;
    picture.width = r.w;
    picture.height = r.h;
    picture.colour.resize(static_cast<std::size_t>(r.w) * r.h * 3);
    unsigned char* d = picture.colour.data();
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x, d += 3)
            PixelAt(p, x, y, d);
    return picture;
}

} // namespace

bool ParseImageTransport(const std::string& name, ImageTransport& transport)
{
    if (name == "raw")
        transport = ImageTransport::raw;
    else if (name == "png")
        transport = ImageTransport::png;
    else if (name == "webp")
        transport = ImageTransport::webp;
    else if (name == "bmp")
        transport = ImageTransport::bmp;
    else
        return false;
    return true;
}

bool EncodeForPage(const StudioPicture& picture, ImageTransport transport, ImageRegion region, EncodedImage& out,
                   std::string& why, int fitWidth, int fitHeight)
{
    if (picture.width <= 0 || picture.height <= 0 || picture.pixels.empty() ||
        (picture.channels != 1 && picture.channels != 3 && picture.channels != 4)) {
        why = "there is no picture to send";
        return false;
    }
    if (region.w <= 0 || region.h <= 0)
        region = {0, 0, picture.width, picture.height};
    const int x0 = std::clamp(region.x, 0, picture.width), y0 = std::clamp(region.y, 0, picture.height);
    const int x1 = std::clamp(region.x + region.w, 0, picture.width);
    const int y1 = std::clamp(region.y + region.h, 0, picture.height);
    if (x1 <= x0 || y1 <= y0) {
        why = "the region lies outside the " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
              " picture";
        return false;
    }
    region = {x0, y0, x1 - x0, y1 - y0};
    const double reduce =
        fitWidth > 0 && fitHeight > 0
            ? std::min({1.0, static_cast<double>(fitWidth) / region.w, static_cast<double>(fitHeight) / region.h})
            : 1.0;
    if (reduce < 0.95) {
        // The region alone, resampled as --resize does, then sent whole.
        const Picture part = CommandPicture(picture, region);
        StudioPicture smaller;
        smaller.width = std::max(1, static_cast<int>(std::lround(region.w * reduce)));
        smaller.height = std::max(1, static_cast<int>(std::lround(region.h * reduce)));
        smaller.channels = 3;
        smaller.stride = smaller.width * 3;
        smaller.pixels =
            ResizePixels(part.colour.data(), part.width, part.height, part.width * 3, 3, smaller.width, smaller.height);
        if (!EncodeForPage(smaller, transport, {}, out, why))
            return false;
        out.region = region;
        return true;
    }
    out = EncodedImage{};
    out.region = region;
    out.width = region.w;
    out.height = region.h;
    switch (transport) {
    case ImageTransport::raw:
        out.body = CanvasPixels(picture, region);
        out.contentType = "application/octet-stream";
        return true;
    case ImageTransport::bmp: {
        const bool whole = region.w == picture.width && region.h == picture.height;
        const Picture part = whole ? Picture{} : CommandPicture(picture, region);
        out.body =
            whole ? EncodeBmp(picture.width, picture.height, picture.pixels.data(), picture.stride, picture.channels)
                  : EncodeBmp(part.width, part.height, part.colour.data(), part.width * 3, 3);
        out.contentType = "image/bmp";
        return !out.body.empty();
    }
    case ImageTransport::png:
    case ImageTransport::webp: {
        std::vector<unsigned char> bytes;
        const Picture part = CommandPicture(picture, region);
        const bool png = transport == ImageTransport::png;
        // PNG at the picture layer's fast level; WebP lossless (quality 100).
        OutputSettings settings;
        settings.quality = png ? 0 : 100;
        settings.strip = true;
        if (!EncodePicture(part, png ? "png" : "webp", settings, bytes, why))
            return false;
        out.body.assign(bytes.begin(), bytes.end());
        out.contentType = png ? "image/png" : "image/webp";
        return true;
    }
    }
    return false;
}

} // namespace quorvant
