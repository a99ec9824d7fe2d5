#include "PictureInput.h"

#include <IL/il.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "ColourProfile.h"
#include "DevILLock.h"
#include "Orientation.h"
#include "io/DecodedPicture.h"
#include "io/ImageProbe.h"
#include "io/PictureLimits.h"

namespace quorvant {

namespace {

using Quorvant::PictureFormat;

std::string Size(std::uint64_t width, std::uint64_t height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

std::string Megabytes(std::uint64_t bytes) { return std::to_string((bytes + 999999) / 1000000) + " MB"; }

bool BoundImageHasAlpha()
{
    const ILint format = ilGetInteger(IL_IMAGE_FORMAT);
    if (format == IL_RGBA || format == IL_BGRA || format == IL_LUMINANCE_ALPHA)
        return true;
    if (format == IL_COLOUR_INDEX) {
        const ILint palette = ilGetInteger(IL_PALETTE_TYPE);
        return palette == IL_PAL_RGBA32 || palette == IL_PAL_BGRA32;
    }
    return false;
}

// Decodes with DevIL (the caller holds the lock) into picture.
bool DecodeWithDevIL(const std::vector<unsigned char>& bytes, const Quorvant::PictureHeader& header,
                     Picture& picture, std::string& why)
{
    struct Bound {
        ILuint image = 0;
        Bound()
        {
            ilGenImages(1, &image);
            ilBindImage(image);
        }
        ~Bound()
        {
            while (ilGetError() != IL_NO_ERROR) {
            }
            ilBindImage(0);
            ilDeleteImages(1, &image);
        }
    } bound;
    while (ilGetError() != IL_NO_ERROR) {
    }
    if (!Quorvant::DecodeProbedPicture(nullptr, bytes, header, why))
        return false;
    const std::uint64_t w = static_cast<std::uint32_t>(ilGetInteger(IL_IMAGE_WIDTH));
    const std::uint64_t h = static_cast<std::uint32_t>(ilGetInteger(IL_IMAGE_HEIGHT));
    if (w != header.width || h != header.height) {
        why = "declares " + Size(header.width, header.height) + " pixels but was decoded to " + Size(w, h);
        return false;
    }
    if (!Quorvant::BoundImageHoldsItsPixels(w, h)) {
        why = "was decoded without all of its " + Size(w, h) + " pixels";
        return false;
    }
    if (ilGetInteger(IL_IMAGE_FORMAT) == IL_COLOUR_INDEX && !Quorvant::BoundPaletteCoversIndices(w * h, why))
        return false;

    const bool alpha = BoundImageHasAlpha();
    const bool wide = ilGetInteger(IL_IMAGE_TYPE) == IL_UNSIGNED_SHORT &&
                      (header.format == PictureFormat::png || header.format == PictureFormat::tiff);
    const ILenum format = alpha ? IL_BGRA : IL_BGR;
    const ILenum type = wide ? IL_UNSIGNED_SHORT : IL_UNSIGNED_BYTE;
    const ILint sample = wide ? 2 : 1;
    const ILint channels = alpha ? 4 : 3;
    if (ilConvertImage(format, type) != IL_TRUE || static_cast<std::uint64_t>(ilGetInteger(IL_IMAGE_WIDTH)) != w ||
        static_cast<std::uint64_t>(ilGetInteger(IL_IMAGE_HEIGHT)) != h || ilGetInteger(IL_IMAGE_BPC) != sample ||
        ilGetInteger(IL_IMAGE_BPP) != channels * sample || !Quorvant::BoundImageHoldsItsPixels(w, h)) {
        why = "could not be converted to " + std::to_string(8 * sample) + "-bit colour";
        return false;
    }

    picture.width = static_cast<int>(w);
    picture.height = static_cast<int>(h);
    picture.depth = 8 * sample;
    picture.channels = 3;
    try {
        picture.colour.assign(picture.RowBytes() * h, 0);
        if (alpha)
            picture.alpha.assign(static_cast<std::size_t>(sample) * w * h, 0);
        else
            picture.alpha.clear();
    } catch (const std::bad_alloc&) {
        why = "does not fit in memory once decoded (" + Size(w, h) + " pixels)";
        return false;
    }
    // DevIL keeps rows bottom first unless the image says otherwise.
    const bool reverse = ilGetInteger(IL_IMAGE_ORIGIN) != IL_ORIGIN_UPPER_LEFT;
    const unsigned char* decoded = ilGetData();
    const std::size_t inRow = static_cast<std::size_t>(channels * sample) * w;
    for (std::uint64_t y = 0; y < h; ++y) {
        const unsigned char* in = decoded + (reverse ? h - 1 - y : y) * inRow;
        unsigned char* out = picture.colour.data() + y * picture.RowBytes();
        if (!alpha) {
            std::memcpy(out, in, inRow);
            continue;
        }
        unsigned char* a = picture.alpha.data() + y * sample * w;
        for (std::uint64_t x = 0; x < w; ++x, in += 4 * sample) {
            std::memcpy(out + 3 * sample * x, in, 3 * sample);
            std::memcpy(a + sample * x, in + 3 * sample, sample);
        }
    }
    // An alpha that is opaque everywhere says nothing: the output is then
    // written without one, as for a picture that never had it.
    bool opaque = alpha;
    for (std::size_t i = 0; opaque && i < picture.alpha.size(); ++i)
        opaque = picture.alpha[i] == 0xFF;
    if (opaque)
        picture.alpha.clear();
    return true;
}

} // namespace

bool ReadInputBytes(const std::string& input, std::vector<unsigned char>& bytes, std::string& why)
{
    bytes.clear();
    const bool standardInput = input == "-";
    std::FILE* file = standardInput ? stdin : std::fopen(input.c_str(), "rb");
    if (!file) {
        why = std::strerror(errno);
        return false;
    }
    struct stat st;
    if (!standardInput && ::fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode))
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    unsigned char chunk[1 << 16];
    bool failed = false;
    try {
        for (;;) {
            const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
            bytes.insert(bytes.end(), chunk, chunk + got);
            if (got < sizeof chunk) {
                failed = std::ferror(file) != 0;
                break;
            }
            // DevIL reads from memory with a 32-bit length.
            if (bytes.size() > 0xFFFFFFFFu) {
                why = "is larger than 4294967295 bytes, more than the decoders read";
                if (!standardInput)
                    std::fclose(file);
                return false;
            }
        }
    } catch (const std::bad_alloc&) {
        why = "does not fit in memory";
        failed = true;
    }
    const int error = errno;
    if (!standardInput)
        std::fclose(file);
    if (failed) {
        if (why.empty())
            why = std::string("could not be read: ") + std::strerror(error);
        return false;
    }
    if (bytes.empty()) {
        why = "empty file, not a picture";
        return false;
    }
    return true;
}

bool DecodePicture(const std::vector<unsigned char>& bytes, const InputSettings& settings, Picture& picture,
                   InputNotes& notes, std::string& why)
{
    Quorvant::PictureHeader header;
    if (!Quorvant::ProbePicture({bytes.data(), bytes.size(), Quorvant::PixelLimit()}, header, why))
        return false;
    notes.format = Quorvant::FormatName(header.format);
    const std::uint64_t needed = header.totalPixels * Quorvant::kEngineBytesPerPixel + bytes.size();
    const std::uint64_t available = Quorvant::AvailableMemory();
    if (needed > available) {
        why = "needs about " + Megabytes(needed) + " of memory for its " + Size(header.width, header.height) +
              " pixels, more than the " + Megabytes(available) + " available";
        return false;
    }
    {
        const std::lock_guard<std::mutex> lock(DevILMutex());
        static const bool started = [] {
            ilInit();
            return true;
        }();
        (void)started;
        if (!DecodeWithDevIL(bytes, header, picture, why))
            return false;
    }

    const std::vector<unsigned char> profile = EmbeddedProfile(bytes.data(), bytes.size(), header.format);
    if (!profile.empty()) {
        // A profile that cannot be used leaves the pixels as stored; the
        // caller tells the user.
        std::string profileWhy;
        if (!ConvertToSrgb(picture, profile, notes.profileConverted, profileWhy))
            notes.profileProblem = profileWhy;
    }
    notes.orientation = ExifOrientation(bytes.data(), bytes.size(), header.format);
    if (settings.autoOrient && notes.orientation != 1)
        Orient(picture, notes.orientation);
    return true;
}

} // namespace quorvant
