// The C interface of libQuorvantPictures.so (include/QuorvantPictures.h) over
// the picture layer's decoder and encoder.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "LinkedEngineFiles.h"
#include "PictureDecode.h"
#include "PictureEncode.h"
#include "PictureFormats.h"
#include "QuorvantPictures.h"

using namespace quorvant;

namespace {

// The library is linked with the engine: the picture layer calls its file
// functions from the start.
[[maybe_unused]] const bool kEngineFilesInUse = (UseLinkedEngineFiles(), true);

void SetError(char* error, std::size_t size, const std::string& text)
{
    if (!error || size == 0)
        return;
    const std::size_t n = std::min(size - 1, text.size());
    std::memcpy(error, text.data(), n);
    error[n] = '\0';
}

// Runs body, turning an escaping exception into a failure with a line.
template <typename Body>
int Guard(const char* what, const char* path, char* error, std::size_t size, Body body)
{
    std::string why;
    int result = 0;
    try {
        result = body(why) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        why = "out of memory";
    } catch (const std::exception& e) {
        why = e.what();
    } catch (...) {
        why = "an unknown error";
    }
    if (!result)
        SetError(error, size, std::string(what) + " '" + (path ? path : "") + "': " + why);
    else
        SetError(error, size, "");
    return result;
}

// The stored metadata of a picture handed to C.
PictureMetadata* Metadata(void* handle) { return static_cast<PictureMetadata*>(handle); }

// Interleaves a picture's colour (blue first) and alpha into out.
void Interleave(const Picture& p, bool withAlpha, bool blueFirst, bool eightBits, unsigned char* out)
{
    const std::size_t sample = eightBits ? 1 : p.SampleBytes();
    const int channels = withAlpha ? 4 : 3;
    const std::size_t count = static_cast<std::size_t>(p.width) * p.height;
    const std::vector<unsigned char> colour = SamplesAtDepth(p.colour, p.depth, eightBits ? 8 : p.depth);
    const std::vector<unsigned char> alpha =
        p.HasAlpha() ? SamplesAtDepth(p.alpha, p.depth, eightBits ? 8 : p.depth) : std::vector<unsigned char>();
    const int order[3] = {blueFirst ? 0 : 2, 1, blueFirst ? 2 : 0};
    for (std::size_t i = 0; i < count; ++i) {
        unsigned char* pixel = out + i * channels * sample;
        for (int c = 0; c < 3; ++c)
            std::memcpy(pixel + c * sample, colour.data() + (3 * i + order[c]) * sample, sample);
        if (withAlpha) {
            if (alpha.empty())
                std::memset(pixel + 3 * sample, 0xFF, sample);
            else
                std::memcpy(pixel + 3 * sample, alpha.data() + i * sample, sample);
        }
    }
}

// A C picture as the layer's picture: colour blue first, alpha aside.
bool FromC(const QvpPicture& in, bool blueFirst, Picture& p, std::string& why)
{
    const int channels = in.channels;
    if (in.width <= 0 || in.height <= 0 || !in.pixels || (in.depth != 8 && in.depth != 16) ||
        (channels != 1 && channels != 3 && channels != 4)) {
        why = "not a picture (width, height, depth 8 or 16 and 1, 3 or 4 channels are needed)";
        return false;
    }
    const std::size_t sample = in.depth / 8;
    const std::size_t row = sample * channels * static_cast<std::size_t>(in.width);
    if (in.stride < row) {
        why = "the row stride " + std::to_string(in.stride) + " is shorter than a row of " + std::to_string(row) +
              " bytes";
        return false;
    }
    p.width = in.width;
    p.height = in.height;
    p.depth = in.depth;
    p.channels = channels == 1 ? 1 : 3;
    p.colour.resize(sample * p.channels * static_cast<std::size_t>(p.width) * p.height);
    if (channels == 4)
        p.alpha.resize(sample * static_cast<std::size_t>(p.width) * p.height);
    const int order[3] = {blueFirst ? 0 : 2, 1, blueFirst ? 2 : 0};
    for (int y = 0; y < in.height; ++y) {
        const unsigned char* source = static_cast<const unsigned char*>(in.pixels) + in.stride * y;
        for (int x = 0; x < in.width; ++x) {
            const unsigned char* pixel = source + static_cast<std::size_t>(x) * channels * sample;
            const std::size_t at = static_cast<std::size_t>(y) * in.width + x;
            if (channels == 1) {
                std::memcpy(p.colour.data() + at * sample, pixel, sample);
                continue;
            }
            for (int c = 0; c < 3; ++c)
                std::memcpy(p.colour.data() + (3 * at + c) * sample, pixel + order[c] * sample, sample);
            if (channels == 4)
                std::memcpy(p.alpha.data() + at * sample, pixel + 3 * sample, sample);
        }
    }
    if (in.metadata)
        p.metadata = *Metadata(in.metadata);
    return true;
}

} // namespace

extern "C" {

QVP_API int qvpReadPicture(const char* path, int flags, QvpPicture* picture, char* error, size_t errorSize)
{
    if (picture)
        *picture = QvpPicture{};
    return Guard("cannot read", path, error, errorSize, [&](std::string& why) {
        if (!path || !picture) {
            why = "no file or no picture to read into was given";
            return false;
        }
        std::vector<unsigned char> bytes;
        if (!ReadInputBytes(path, bytes, why))
            return false;
        InputSettings settings;
        settings.autoOrient = (flags & QVP_KEEP_ORIENTATION) == 0;
        settings.lenient = (flags & QVP_LENIENT) != 0;
        Picture decoded;
        InputNotes notes;
        if (!DecodePicture(bytes, settings, decoded, notes, why))
            return false;
        bytes = std::vector<unsigned char>();
        const bool withAlpha = (flags & QVP_WITH_ALPHA) != 0;
        const bool eightBits = (flags & QVP_EIGHT_BITS) != 0 || decoded.depth == 8;
        const int channels = withAlpha ? 4 : 3;
        const std::size_t stride = static_cast<std::size_t>(decoded.width) * channels * (eightBits ? 1 : 2);
        auto* pixels = static_cast<unsigned char*>(std::malloc(stride * decoded.height));
        if (!pixels) {
            why = "does not fit in memory once decoded";
            return false;
        }
        Interleave(decoded, withAlpha, (flags & QVP_BLUE_FIRST) != 0, eightBits, pixels);
        PictureMetadata* metadata = decoded.metadata.Empty() ? nullptr : new PictureMetadata(decoded.metadata);
        picture->width = decoded.width;
        picture->height = decoded.height;
        picture->depth = eightBits ? 8 : 16;
        picture->channels = channels;
        picture->stride = stride;
        picture->pixels = pixels;
        picture->fileAlpha = decoded.HasAlpha() ? 1 : 0;
        picture->metadata = metadata;
        return true;
    });
}

QVP_API void qvpFreePicture(QvpPicture* picture)
{
    if (!picture)
        return;
    std::free(picture->pixels);
    delete Metadata(picture->metadata);
    *picture = QvpPicture{};
}

QVP_API int qvpWritePicture(const char* path, const QvpPicture* picture, int quality, int flags, char* error,
                            size_t errorSize)
{
    return Guard("cannot write", path, error, errorSize, [&](std::string& why) {
        if (!path || !*path || !picture) {
            why = "no file or no picture to write was given";
            return false;
        }
        const std::string format = FormatOfPath(path);
        if (format.empty()) {
            why = "unknown picture format (use " + PictureFormatList(".") + ")";
            return false;
        }
        if (quality < 0 || quality > 100) {
            why = "the quality must be 0 (the format's default) or 1 to 100, not " + std::to_string(quality);
            return false;
        }
        Picture p;
        if (!FromC(*picture, (flags & QVP_BLUE_FIRST) != 0, p, why))
            return false;
        OutputSettings settings;
        settings.depth = p.depth;
        settings.quality = quality;
        settings.strip = (flags & QVP_STRIP) != 0;
        std::vector<unsigned char> bytes;
        return EncodePicture(p, format, settings, bytes, why) && WriteEncoded(path, bytes, -1, why);
    });
}

QVP_API int qvpSetPixelLimit(uint64_t pixels)
{
    try {
        return EngineSetPixelLimit(pixels) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

} // extern "C"
