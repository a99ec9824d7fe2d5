#include "PictureResize.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "EngineFiles.h"
#include "VipsSupport.h"

namespace quorvant {

namespace {

// Packed samples (bytes, or 16-bit words when wide) resized through libvips
// into out; false when libvips fails.
bool ResizeSamples(const unsigned char* samples, int width, int height, std::size_t stride, int channels, bool wide,
                   int newWidth, int newHeight, std::vector<unsigned char>& out)
{
    std::string why;
    if (!StartVips(why))
        return false;
    const std::size_t sample = wide ? 2 : 1;
    const std::size_t row = sample * channels * static_cast<std::size_t>(width);
    // libvips reads packed rows: a padded buffer is packed first.
    std::vector<unsigned char> packed;
    if (stride != row) {
        packed.resize(row * height);
        for (int y = 0; y < height; ++y)
            std::memcpy(packed.data() + row * y, samples + stride * y, row);
        samples = packed.data();
    }
    VipsHandle in(vips_image_new_from_memory(samples, row * height, width, height, channels,
                                             wide ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR));
    // Every channel alike: no colour space is assumed.
    VipsHandle plain, resized;
    if (!in || vips_copy(in.get(), plain.out(), "interpretation", VIPS_INTERPRETATION_MULTIBAND, nullptr) != 0 ||
        vips_resize(plain.get(), resized.out(), static_cast<double>(newWidth) / width, "vscale",
                    static_cast<double>(newHeight) / height, "kernel", VIPS_KERNEL_CUBIC, nullptr) != 0) {
        TakeVipsError();
        return false;
    }
    if (vips_image_get_width(resized.get()) != newWidth || vips_image_get_height(resized.get()) != newHeight) {
        // Rounding gave a pixel more or less: the exact size is cut or
        // extended by copying the edge.
        VipsHandle exact;
        if (vips_embed(resized.get(), exact.out(), 0, 0, newWidth, newHeight, "extend", VIPS_EXTEND_COPY, nullptr) !=
            0) {
            TakeVipsError();
            return false;
        }
        resized = std::move(exact);
    }
    std::size_t size = 0;
    void* pixels = vips_image_write_to_memory(resized.get(), &size);
    if (!pixels) {
        TakeVipsError();
        return false;
    }
    const bool fits = size == sample * channels * static_cast<std::size_t>(newWidth) * newHeight;
    if (fits)
        out.assign(static_cast<unsigned char*>(pixels), static_cast<unsigned char*>(pixels) + size);
    g_free(pixels);
    return fits;
}

} // namespace

bool ParseResize(const std::string& text, ResizeRequest& request, std::string& error)
{
    error = "--resize needs a long edge in pixels (1600) or a percentage (50%), got '" + text + "'";
    if (text.empty() || text[0] == '-' || text[0] == '+' || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    char* end = nullptr;
    errno = 0;
    if (text.back() == '%') {
        const std::string number = text.substr(0, text.size() - 1);
        const double p = std::strtod(number.c_str(), &end);
        if (number.empty() || *end || errno || !std::isfinite(p) || p <= 0 || p > 1000) {
            if (*end == '\0' && !number.empty() && errno == 0)
                error = "--resize percentage must be above 0% and at most 1000%, got '" + text + "'";
            return false;
        }
        request = {true, 0, p};
        return true;
    }
    const unsigned long n = std::strtoul(text.c_str(), &end, 10);
    if (*end || errno || n < 1 || n > 65535) {
        if (*end == '\0' && errno == 0)
            error = "--resize long edge must be 1 to 65535 pixels, got '" + text + "'";
        return false;
    }
    request = {true, static_cast<unsigned>(n), 0};
    return true;
}

void ResizedSize(const ResizeRequest& request, int width, int height, int& newWidth, int& newHeight)
{
    newWidth = width;
    newHeight = height;
    if (!request.set || width <= 0 || height <= 0)
        return;
    const int longEdge = std::max(width, height);
    const double target =
        request.longEdge ? request.longEdge : std::max(1.0, std::round(longEdge * request.percent / 100));
    const double scale = target / longEdge;
    const int shortEdge = std::max(1, static_cast<int>(std::lround(std::min(width, height) * scale)));
    if (width >= height) {
        newWidth = static_cast<int>(target);
        newHeight = shortEdge;
    } else {
        newWidth = shortEdge;
        newHeight = static_cast<int>(target);
    }
}

std::vector<std::uint8_t> ResizePixels(const std::uint8_t* pixels, int width, int height, int stride, int channels,
                                       int newWidth, int newHeight)
{
    std::vector<std::uint8_t> out;
    if (width == newWidth && height == newHeight) {
        const std::size_t row = static_cast<std::size_t>(width) * channels;
        out.resize(row * height);
        for (int y = 0; y < height; ++y)
            std::memcpy(out.data() + row * y, pixels + static_cast<std::size_t>(stride) * y, row);
        return out;
    }
    if (!ResizeSamples(pixels, width, height, static_cast<std::size_t>(stride), channels, false, newWidth, newHeight,
                       out))
        out.clear();
    return out;
}

bool ResizePictureTo(Picture& picture, int width, int height, std::string& why)
{
    if (width == picture.width && height == picture.height)
        return true;
    if (width <= 0 || height <= 0) {
        why = "cannot be resized to " + std::to_string(width) + " x " + std::to_string(height);
        return false;
    }
    const bool wide = picture.depth == 16;
    std::vector<unsigned char> colour, alpha;
    if (!ResizeSamples(picture.colour.data(), picture.width, picture.height, picture.RowBytes(), picture.channels, wide,
                       width, height, colour) ||
        (picture.HasAlpha() && !ResizeSamples(picture.alpha.data(), picture.width, picture.height,
                                              picture.SampleBytes() * picture.width, 1, wide, width, height, alpha))) {
        why = "could not be resized to " + std::to_string(width) + " x " + std::to_string(height);
        return false;
    }
    picture.colour = std::move(colour);
    picture.alpha = std::move(alpha);
    picture.width = width;
    picture.height = height;
    return true;
}

bool ResizePicture(const ResizeRequest& request, Picture& picture, std::string& why)
{
    if (!request.set)
        return true;
    int newWidth = 0, newHeight = 0;
    ResizedSize(request, picture.width, picture.height, newWidth, newHeight);
    const std::uint64_t area = static_cast<std::uint64_t>(newWidth) * static_cast<std::uint64_t>(newHeight);
    qvtFileLimits limits;
    if (!EngineLimits(limits, why))
        return false;
    if (area > limits.pixelLimit) {
        why = "resized to " + std::to_string(newWidth) + " x " + std::to_string(newHeight) +
              " it would be above the limit of " + std::to_string(limits.pixelLimit) + " pixels";
        return false;
    }
    return ResizePictureTo(picture, newWidth, newHeight, why);
}

} // namespace quorvant
