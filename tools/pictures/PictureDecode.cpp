#include "PictureDecode.h"

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "ColourProfiles.h"
#include "EngineFiles.h"
#include "PngCheck.h"
#include "VipsSupport.h"

namespace quorvant {

namespace {

std::string Size(std::uint64_t width, std::uint64_t height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

std::string Megabytes(std::uint64_t bytes) { return std::to_string((bytes + 999999) / 1000000) + " MB"; }

const char* const kReadFormats = "JPEG, PNG, WebP, TIFF, GIF, HEIC, AVIF, JPEG XL, BMP, TGA or PNM";

// The libvips loaders the layer uses, by the start of their class names, with
// the format's name and extension. Any other loader libvips would pick is not
// used: the bytes then go to the engine's own checks.
struct Loader {
    const char* prefix;
    const char* name;
    const char* extension;
};
const Loader kLoaders[] = {
    {"VipsForeignLoadJpeg", "JPEG", ".jpg"},  {"VipsForeignLoadPng", "PNG", ".png"},
    {"VipsForeignLoadWebp", "WebP", ".webp"}, {"VipsForeignLoadTiff", "TIFF", ".tif"},
    {"VipsForeignLoadNsgif", "GIF", ".gif"},  {"VipsForeignLoadGif", "GIF", ".gif"},
    {"VipsForeignLoadHeif", "HEIF", ".heic"}, {"VipsForeignLoadJxl", "JPEG XL", ".jxl"},
};

const Loader* FindLoader(const unsigned char* bytes, std::size_t size)
{
    const char* name = vips_foreign_find_load_buffer(bytes, size);
    vips_error_clear();
    if (!name)
        return nullptr;
    for (const Loader& loader : kLoaders)
        if (std::strncmp(name, loader.prefix, std::strlen(loader.prefix)) == 0)
            return &loader;
    return nullptr;
}

bool EnoughMemory(std::uint64_t pixels, std::size_t fileBytes, std::uint64_t width, std::uint64_t height,
                  std::string& why)
{
    qvtFileLimits limits;
    if (!EngineLimits(limits, why))
        return false;
    const std::uint64_t needed = pixels * limits.engineBytesPerPixel + fileBytes;
    const std::uint64_t available = limits.availableMemory;
    if (needed <= available)
        return true;
    why = "needs about " + Megabytes(needed) + " of memory for its " + Size(width, height) + " pixels, more than the " +
          Megabytes(available) + " available";
    return false;
}

// The EXIF block as the outputs carry it: without its orientation tag (the
// pixels handed on are upright or, with --no-auto-orient, meant to be shown as
// stored), and with its colour space saying sRGB, as the outputs are (a wide
// gamut photo's says "uncalibrated"). Empty when libexif cannot read the block.
std::vector<unsigned char> ExifForOutputs(const void* data, std::size_t size)
{
    std::vector<unsigned char> out;
    ExifData* exif = exif_data_new_from_data(static_cast<const unsigned char*>(data), static_cast<unsigned>(size));
    if (!exif)
        return out;
    for (int ifd = 0; ifd < EXIF_IFD_COUNT; ++ifd) {
        if (ExifEntry* entry = exif_content_get_entry(exif->ifd[ifd], EXIF_TAG_ORIENTATION))
            exif_content_remove_entry(exif->ifd[ifd], entry);
        ExifEntry* space = exif_content_get_entry(exif->ifd[ifd], EXIF_TAG_COLOR_SPACE);
        if (space && space->format == EXIF_FORMAT_SHORT && space->components == 1 && space->data && space->size >= 2)
            exif_set_short(space->data, exif_data_get_byte_order(exif), 1);
    }
    unsigned char* saved = nullptr;
    unsigned int length = 0;
    exif_data_save_data(exif, &saved, &length);
    if (saved && length > 0)
        out.assign(saved, saved + length);
    std::free(saved);
    exif_data_unref(exif);
    return out;
}

std::vector<unsigned char> Blob(VipsImage* image, const char* name)
{
    const void* data = nullptr;
    std::size_t size = 0;
    if (vips_image_get_typeof(image, name) == 0 || vips_image_get_blob(image, name, &data, &size) != 0 || !data)
        return {};
    const auto* bytes = static_cast<const unsigned char*>(data);
    return std::vector<unsigned char>(bytes, bytes + size);
}

// Splits decoded blue, green, red(, alpha) pixels into the picture's colour
// and alpha; false when memory runs out.
bool Split(const unsigned char* pixels, int width, int height, int sample, bool alpha, Picture& picture)
{
    const std::size_t count = static_cast<std::size_t>(width) * height;
    try {
        picture.colour.resize(count * 3 * sample);
        if (alpha)
            picture.alpha.resize(count * sample);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!alpha) {
        std::memcpy(picture.colour.data(), pixels, picture.colour.size());
        return true;
    }
    const unsigned char* in = pixels;
    unsigned char* colour = picture.colour.data();
    unsigned char* a = picture.alpha.data();
    for (std::size_t i = 0; i < count; ++i, in += 4 * sample, colour += 3 * sample, a += sample) {
        std::memcpy(colour, in, 3 * sample);
        std::memcpy(a, in + 3 * sample, sample);
    }
    return true;
}

// An alpha that is opaque everywhere says nothing: the output is then written
// without one, as for a picture that never had it.
void DropOpaqueAlpha(Picture& picture)
{
    if (picture.alpha.empty())
        return;
    for (unsigned char v : picture.alpha)
        if (v != 0xFF)
            return;
    picture.alpha.clear();
}

// The formats libvips leaves to its untrusted loaders, through the engine's
// header checks and its checked DevIL decode.
bool DecodeThroughEngine(const std::vector<unsigned char>& bytes, std::uint64_t limit, Picture& picture,
                         InputNotes& notes, std::string& why)
{
    qvtPictureHeader header;
    if (!EngineProbe(bytes.data(), bytes.size(), limit, header, why)) {
        if (!header.recognised)
            why = std::string("is not a ") + kReadFormats + " picture";
        return false;
    }
    if (header.format == QVT_FILE_PNG || header.format == QVT_FILE_JPEG || header.format == QVT_FILE_TIFF) {
        // Its start passed the engine's checks, yet libvips' decoder did not
        // take it: too damaged to be read.
        why = std::string("is not a readable ") + header.formatName + " picture";
        return false;
    }
    notes.format = header.formatName;
    if (!EnoughMemory(header.totalPixels, bytes.size(), header.width, header.height, why))
        return false;
    std::uint32_t width = 0, height = 0;
    if (!EngineDecode(bytes, limit, width, height, picture.depth, picture.colour, picture.alpha, why))
        return false;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.channels = 3;
    DropOpaqueAlpha(picture);
    return true;
}

// Decodes all the pixels of a loaded image into memory. libvips' thread
// pools decide they are done once the last piece of work is handed out,
// without waiting for it: a decoder failing in one of the last pieces (a JPEG
// damaged near its end, which libjpeg only warns about) would go unnoticed
// when several workers run, and the damaged picture be taken on some reads
// and refused on others. The decode is serial in the loaders anyway, so it
// runs on one worker, where every failure is seen; what follows it (turning,
// colour) works on the pixels in memory with every thread again.
bool DecodeOnOneWorker(VipsImage* loaded, VipsHandle& decoded)
{
    VipsHandle one;
    if (vips_copy(loaded, one.out(), nullptr) != 0)
        return false;
    vips_image_set_int(one.get(), VIPS_META_CONCURRENCY, 1);
    decoded = VipsHandle(vips_image_copy_memory(one.get()));
    if (!decoded)
        return false;
    // A new image of our own: the pipelines built on it use every thread.
    vips_image_remove(decoded.get(), VIPS_META_CONCURRENCY);
    return true;
}

// A decode failure as one line: the loader's own words when it gave some.
std::string Failure(const std::string& what)
{
    std::string error = TakeVipsError();
    const std::string warnings = TakeVipsWarnings();
    if (error.empty())
        error = warnings;
    return error.empty() ? what : what + ": " + error;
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
            // The engine's DevIL path reads from memory with a 32-bit length.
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

std::string PictureExtension(const unsigned char* bytes, std::size_t size)
{
    std::string why;
    if (!bytes || size == 0 || !StartVips(why))
        return "";
    if (const Loader* loader = FindLoader(bytes, size))
        return loader->extension;
    qvtFileLimits limits;
    if (!EngineLimits(limits, why))
        return "";
    qvtPictureHeader header;
    EngineProbe(bytes, size, limits.highestPixelLimit, header, why);
    switch (header.format) {
    case QVT_FILE_BMP: return ".bmp";
    case QVT_FILE_TGA: return ".tga";
    case QVT_FILE_PNM: return ".ppm";
    default: return "";
    }
}

bool DecodePicture(const std::vector<unsigned char>& bytes, const InputSettings& settings, Picture& picture,
                   InputNotes& notes, std::string& why)
{
    picture = Picture();
    notes = InputNotes();
    if (bytes.empty()) {
        why = "empty file, not a picture";
        return false;
    }
    if (!StartVips(why))
        return false;
    std::uint64_t limit = settings.pixelLimit;
    if (limit == 0) {
        qvtFileLimits limits;
        if (!EngineLimits(limits, why))
            return false;
        limit = limits.pixelLimit;
    }
    const Loader* loader = FindLoader(bytes.data(), bytes.size());
    if (!loader)
        return DecodeThroughEngine(bytes, limit, picture, notes, why);
    notes.format = loader->name;
    TakeVipsWarnings();
    if (notes.format == "PNG" && !PngDataFitsItsSize(bytes.data(), bytes.size(), why))
        return false;

    // The header first: nothing is decoded until the size is known to fit.
    const VipsFailOn failOn = settings.lenient ? VIPS_FAIL_ON_NONE : VIPS_FAIL_ON_WARNING;
    // Sequential access: the loaders that decode row by row do so inside
    // the one decode below, not in a pool of their own (see DecodeOnOneWorker).
    VipsHandle in(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "fail_on", failOn, "access",
                                             VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!in) {
        why = Failure("could not be decoded as " + notes.format);
        return false;
    }
    const std::uint64_t width = static_cast<std::uint32_t>(vips_image_get_width(in.get()));
    const std::uint64_t height = static_cast<std::uint32_t>(vips_image_get_height(in.get()));
    if (width == 0 || height == 0) {
        why = "has no pixels";
        return false;
    }
    if (width * height > limit) {
        why = "declares " + Size(width, height) + " pixels, above the limit of " + std::to_string(limit);
        return false;
    }
    if (!EnoughMemory(width * height, bytes.size(), width, height, why))
        return false;
    if (notes.format == "HEIF") {
        const char* compression = nullptr;
        notes.format = vips_image_get_typeof(in.get(), "heif-compression") &&
                               vips_image_get_string(in.get(), "heif-compression", &compression) == 0 && compression &&
                               std::strcmp(compression, "av1") == 0
                           ? "AVIF"
                           : "HEIC";
    }

    notes.orientation = vips_image_get_orientation(in.get());
    picture.metadata.exif = Blob(in.get(), VIPS_META_EXIF_NAME);
    if (!picture.metadata.exif.empty())
        picture.metadata.exif = ExifForOutputs(picture.metadata.exif.data(), picture.metadata.exif.size());
    picture.metadata.xmp = Blob(in.get(), VIPS_META_XMP_NAME);
    picture.metadata.iptc = Blob(in.get(), VIPS_META_IPTC_NAME);

    VipsHandle image;
    if (!DecodeOnOneWorker(in.get(), image)) {
        why = Failure("could not be decoded");
        return false;
    }
    if (settings.autoOrient && notes.orientation > 1) {
        VipsHandle turned;
        if (vips_autorot(image.get(), turned.out(), nullptr) != 0) {
            why = Failure("could not be turned upright");
            return false;
        }
        image = std::move(turned);
    }
    // Samples above 8 bits (16-bit PNG and TIFF, 10- and 12-bit HEIF and
    // JPEG XL, float TIFF) keep 16; everything else is 8 bits.
    const VipsBandFormat stored = vips_image_get_format(image.get());
    const bool wide = stored != VIPS_FORMAT_UCHAR && stored != VIPS_FORMAT_CHAR;
    // A profile that already is sRGB is not applied: converting would only
    // round the samples again (a picture this layer wrote, tagged sRGB, must
    // read back as it was written).
    const std::vector<unsigned char> profile = Blob(image.get(), VIPS_META_ICC_NAME);
    const VipsInterpretation storedAs = vips_image_get_interpretation(image.get());
    const bool storedSrgb = vips_image_get_bands(image.get()) >= 3 &&
                            (storedAs == VIPS_INTERPRETATION_sRGB || storedAs == VIPS_INTERPRETATION_RGB16) &&
                            ProfileIsSrgb(profile.data(), profile.size());
    if (!profile.empty() && !storedSrgb) {
        VipsHandle converted;
        if (vips_icc_transform(image.get(), converted.out(), "srgb", "embedded", TRUE, "intent", VIPS_INTENT_PERCEPTUAL,
                               "depth", wide ? 16 : 8, nullptr) == 0) {
            image = std::move(converted);
            notes.profileConverted = true;
        } else {
            // A profile that cannot be used leaves the pixels as stored; the
            // caller tells the user.
            notes.profileProblem = TakeVipsError();
            if (notes.profileProblem.empty())
                notes.profileProblem = "the profile could not be used";
        }
    }
    VipsHandle srgb;
    if (vips_colourspace(image.get(), srgb.out(), wide ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB,
                         nullptr) != 0) {
        why = Failure("could not be converted to sRGB colour");
        return false;
    }
    VipsHandle cast;
    if (vips_cast(srgb.get(), cast.out(), wide ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR, nullptr) != 0) {
        why = Failure("could not be converted to " + std::string(wide ? "16" : "8") + "-bit samples");
        return false;
    }
    const bool alpha = vips_image_get_bands(cast.get()) >= 4;
    // Blue, green, red (and alpha) in that order, as the engine takes them.
    VipsHandle bands[4];
    const int order[4] = {2, 1, 0, 3};
    VipsImage* parts[4];
    const int count = alpha ? 4 : 3;
    for (int i = 0; i < count; ++i) {
        if (vips_extract_band(cast.get(), bands[i].out(), order[i], nullptr) != 0) {
            why = Failure("could not be decoded");
            return false;
        }
        parts[i] = bands[i].get();
    }
    VipsHandle joined;
    if (vips_bandjoin(parts, joined.out(), count, nullptr) != 0) {
        why = Failure("could not be decoded");
        return false;
    }
    std::size_t size = 0;
    void* pixels = vips_image_write_to_memory(joined.get(), &size);
    if (!pixels) {
        why = Failure("could not be decoded");
        return false;
    }
    const int outWidth = vips_image_get_width(joined.get());
    const int outHeight = vips_image_get_height(joined.get());
    const int sample = wide ? 2 : 1;
    const bool split = size == static_cast<std::size_t>(outWidth) * outHeight * count * sample &&
                       Split(static_cast<const unsigned char*>(pixels), outWidth, outHeight, sample, alpha, picture);
    g_free(pixels);
    if (!split) {
        why = "does not fit in memory once decoded (" + Size(width, height) + " pixels)";
        return false;
    }
    picture.width = outWidth;
    picture.height = outHeight;
    picture.depth = 8 * sample;
    picture.channels = 3;
    DropOpaqueAlpha(picture);
    if (settings.lenient) {
        // The loader tells its warnings as it closes: every image of the
        // pipeline goes first.
        joined.Reset();
        for (VipsHandle& band : bands)
            band.Reset();
        cast.Reset();
        srgb.Reset();
        image.Reset();
        in.Reset();
        notes.warning = TakeVipsWarnings();
    }
    return true;
}

} // namespace quorvant
