#include "PictureEncode.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ColourProfiles.h"
#include "EngineFiles.h"
#include "PictureFormats.h"
#include "PngDeflate.h"
#include "VipsSupport.h"

namespace quorvant {

namespace {

// 16 bits to 8, rounded: 65535 gives 255 and v * 257 gives v back.
inline unsigned char Narrow(std::uint16_t v) { return static_cast<unsigned char>((v * 255u + 32767u) / 65535u); }

std::vector<unsigned char> NarrowSamples(const std::vector<unsigned char>& wide)
{
    std::vector<unsigned char> out(wide.size() / 2);
    const auto* words = reinterpret_cast<const std::uint16_t*>(wide.data());
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = Narrow(words[i]);
    return out;
}

std::vector<unsigned char> WidenSamples(const std::vector<unsigned char>& narrow)
{
    std::vector<unsigned char> out(narrow.size() * 2);
    auto* words = reinterpret_cast<std::uint16_t*>(out.data());
    for (std::size_t i = 0; i < narrow.size(); ++i)
        words[i] = static_cast<std::uint16_t>(narrow[i] * 257);
    return out;
}

// The most pixels a side of the formats libvips writes whose encoders have a
// fixed limit, checked first so that the refusal says so in plain words.
bool VipsFormatHoldsSize(const PictureFormatInfo& format, int width, int height, std::string& why)
{
    const int most = format.sideMost;
    if (most == 0 || (width <= most && height <= most))
        return true;
    why = "a " + std::string(format.name) + " file holds at most " + std::to_string(most) + " pixels a side, not " +
          std::to_string(width) + " x " + std::to_string(height);
    return false;
}

// The picture (already at the depth and with the alpha the output takes) as
// a libvips image in red, green, blue(, alpha) order; the picture's buffers
// must outlive it.
bool ToVips(const Picture& p, VipsHandle& out, std::string& why)
{
    const VipsBandFormat format = p.depth == 16 ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR;
    VipsHandle colour(
        vips_image_new_from_memory(p.colour.data(), p.colour.size(), p.width, p.height, p.channels, format));
    VipsHandle alpha;
    if (colour && p.HasAlpha())
        alpha = VipsHandle(vips_image_new_from_memory(p.alpha.data(), p.alpha.size(), p.width, p.height, 1, format));
    if (!colour || (p.HasAlpha() && !alpha)) {
        why = "could not be encoded: " + TakeVipsError();
        return false;
    }
    VipsHandle bands[4];
    VipsImage* parts[4];
    int count = 0;
    if (p.channels == 3) {
        for (int band : {2, 1, 0}) {
            if (vips_extract_band(colour.get(), bands[count].out(), band, nullptr) != 0) {
                why = "could not be encoded: " + TakeVipsError();
                return false;
            }
            parts[count] = bands[count].get();
            ++count;
        }
    } else {
        parts[count++] = colour.get();
    }
    if (alpha)
        parts[count++] = alpha.get();
    VipsHandle joined;
    if (vips_bandjoin(parts, joined.out(), count, nullptr) != 0) {
        why = "could not be encoded: " + TakeVipsError();
        return false;
    }
    const VipsInterpretation interpretation =
        p.channels == 3 ? (p.depth == 16 ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB)
                        : (p.depth == 16 ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_B_W);
    if (vips_copy(joined.get(), out.out(), "interpretation", interpretation, nullptr) != 0) {
        why = "could not be encoded: " + TakeVipsError();
        return false;
    }
    return true;
}

bool TagSrgb(VipsImage* image)
{
    const std::vector<unsigned char>& profile = SrgbProfile();
    if (profile.empty())
        return false;
    vips_image_set_blob_copy(image, VIPS_META_ICC_NAME, profile.data(), profile.size());
    return true;
}

void SetBlob(VipsImage* image, const char* name, const std::vector<unsigned char>& blob)
{
    if (!blob.empty())
        vips_image_set_blob_copy(image, name, blob.data(), blob.size());
}

// libvips 8.14's PNG writer puts the eXIf chunk both before and after the
// pixels, which readers report as a duplicate: only the first is kept.
void DropRepeatedExifChunk(std::vector<unsigned char>& png)
{
    auto be32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(png[at]) << 24 | static_cast<std::uint32_t>(png[at + 1]) << 16 |
               static_cast<std::uint32_t>(png[at + 2]) << 8 | png[at + 3];
    };
    bool seen = false;
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        const std::uint64_t length = be32(at);
        if (at + 12 + length > png.size())
            return;
        const bool exif = std::memcmp(&png[at + 4], "eXIf", 4) == 0;
        if (exif && seen) {
            png.erase(png.begin() + static_cast<std::ptrdiff_t>(at),
                      png.begin() + static_cast<std::ptrdiff_t>(at + 12 + length));
            continue;
        }
        seen = seen || exif;
        at += 12 + length;
    }
}

// PNG: libpng (through libvips) writes the file with its rows filtered but
// stored uncompressed, which takes a few milliseconds; the rows are then
// deflated in bands on several threads (PngDeflate.h). Level and filter as
// measured by bench/bench_png_writer.cpp on the command's pictures.
constexpr int kPngLevel = 1;
constexpr int kPngFilter = VIPS_FOREIGN_PNG_FILTER_SUB;

bool SaveWithVips(VipsImage* image, PictureEncoder encoder, int quality, const OutputSettings& settings,
                  std::vector<unsigned char>& bytes)
{
    void* buffer = nullptr;
    std::size_t size = 0;
    int failed = -1;
    switch (encoder) {
    case PictureEncoder::png:
        failed = vips_pngsave_buffer(image, &buffer, &size, "compression", 0, "filter",
                                     settings.pngFilter ? settings.pngFilter : kPngFilter, nullptr);
        break;
    case PictureEncoder::jpeg: failed = vips_jpegsave_buffer(image, &buffer, &size, "Q", quality, nullptr); break;
    case PictureEncoder::tiff:
        failed = vips_tiffsave_buffer(image, &buffer, &size, "compression", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE,
                                      "predictor", VIPS_FOREIGN_TIFF_PREDICTOR_HORIZONTAL, nullptr);
        break;
    case PictureEncoder::webp:
        failed = vips_webpsave_buffer(image, &buffer, &size, "Q", quality, "lossless", quality >= 100, nullptr);
        break;
    case PictureEncoder::gif: failed = vips_gifsave_buffer(image, &buffer, &size, nullptr); break;
    case PictureEncoder::avif:
    case PictureEncoder::heic:
        failed = vips_heifsave_buffer(image, &buffer, &size, "Q", quality, "lossless", quality >= 100, "compression",
                                      encoder == PictureEncoder::avif ? VIPS_FOREIGN_HEIF_COMPRESSION_AV1
                                                                      : VIPS_FOREIGN_HEIF_COMPRESSION_HEVC,
                                      nullptr);
        break;
    case PictureEncoder::jxl:
        failed = vips_jxlsave_buffer(image, &buffer, &size, "Q", quality, "lossless", quality >= 100, nullptr);
        break;
    case PictureEncoder::ppm:
    case PictureEncoder::pgm: {
        VipsTarget* target = vips_target_new_to_memory();
        failed = vips_ppmsave_target(
            image, target, "format",
            encoder == PictureEncoder::pgm ? VIPS_FOREIGN_PPM_FORMAT_PGM : VIPS_FOREIGN_PPM_FORMAT_PPM, nullptr);
        VipsBlob* blob = nullptr;
        if (failed == 0)
            g_object_get(target, "blob", &blob, nullptr);
        if (blob) {
            const void* data = vips_blob_get(blob, &size);
            buffer = g_memdup2(data, size);
            vips_area_unref(VIPS_AREA(blob));
        } else {
            failed = -1;
        }
        g_object_unref(target);
        break;
    }
    case PictureEncoder::devil: break;
    }
    if (failed != 0 || !buffer) {
        g_free(buffer);
        return false;
    }
    const auto* data = static_cast<const unsigned char*>(buffer);
    bytes.assign(data, data + size);
    g_free(buffer);
    if (encoder == PictureEncoder::png) {
        std::string why;
        // As many threads as the engine's loops use; without the engine's
        // answer the encode fails rather than run quietly on one thread.
        qvtFileLimits limits;
        const bool counted = settings.pngThreads > 0 || EngineLimits(limits, why);
        const int threads = settings.pngThreads > 0 ? settings.pngThreads : limits.threads;
        if (!counted || !CompressPngPixels(bytes, settings.pngLevel > 0 ? std::min(settings.pngLevel, 9) : kPngLevel,
                                           threads, why)) {
            vips_error("quorvant", "%s", why.c_str());
            return false;
        }
        DropRepeatedExifChunk(bytes);
    }
    return true;
}

} // namespace

std::vector<unsigned char> SamplesAtDepth(const std::vector<unsigned char>& samples, int from, int to)
{
    if (from == to)
        return samples;
    return to == 8 ? NarrowSamples(samples) : WidenSamples(samples);
}

std::string FormatFromName(const std::string& name)
{
    const PictureFormatInfo* format = FindPictureFormat(name);
    return format ? format->name : "";
}

std::string FormatOfPath(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    return dot == std::string::npos || dot == 0 ? "" : FormatFromName(base.substr(dot + 1));
}

bool FormatHoldsAlpha(const std::string& format)
{
    const PictureFormatInfo* f = FindPictureFormat(format);
    return f && f->alpha;
}

bool FormatHoldsWideSamples(const std::string& format)
{
    const PictureFormatInfo* f = FindPictureFormat(format);
    return f && f->wide;
}

bool FormatHoldsMetadata(const std::string& format)
{
    const PictureFormatInfo* f = FindPictureFormat(format);
    return f && f->metadata;
}

bool EncodePicture(const Picture& picture, const std::string& format, const OutputSettings& settings,
                   std::vector<unsigned char>& bytes, std::string& why)
{
    bytes.clear();
    if (picture.width <= 0 || picture.height <= 0 || picture.colour.empty() ||
        (picture.channels != 1 && picture.channels != 3) ||
        picture.colour.size() != picture.RowBytes() * static_cast<std::size_t>(picture.height)) {
        why = "no picture to write";
        return false;
    }
    const PictureFormatInfo* row = FindPictureFormat(format);
    if (!row) {
        why = "cannot be written as '" + format + "': not a format the encoders know";
        return false;
    }
    if (!VipsFormatHoldsSize(*row, picture.width, picture.height, why) ||
        !EngineFormatHoldsSize(format, static_cast<std::uint64_t>(picture.width),
                               static_cast<std::uint64_t>(picture.height), why))
        return false;
    const int depth = settings.depth == 16 && row->wide ? 16 : 8;
    const bool alpha = picture.HasAlpha() && row->alpha;
    // The picture as the format holds it: the depth asked for, alpha only
    // where it is kept.
    Picture ready;
    const Picture* use = &picture;
    if (picture.depth != depth || picture.HasAlpha() != alpha) {
        ready.width = picture.width;
        ready.height = picture.height;
        ready.channels = picture.channels;
        ready.depth = depth;
        ready.colour = SamplesAtDepth(picture.colour, picture.depth, depth);
        if (alpha)
            ready.alpha = SamplesAtDepth(picture.alpha, picture.depth, depth);
        use = &ready;
    }
    if (row->encoder == PictureEncoder::devil)
        return EngineEncode(use->colour.data(), static_cast<std::uint32_t>(use->width),
                            static_cast<std::uint32_t>(use->height), use->channels, format, bytes, why);

    if (!StartVips(why))
        return false;
    VipsHandle image;
    if (!ToVips(*use, image, why))
        return false;
    // PGM is grey and PPM colour whatever the picture is; the other formats
    // keep what the picture has.
    const bool grey = row->grey == GreyOutput::always || (use->channels == 1 && row->grey != GreyOutput::never);
    if (grey != (use->channels == 1)) {
        VipsHandle converted;
        const VipsInterpretation to = grey ? (depth == 16 ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_B_W)
                                           : (depth == 16 ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB);
        if (vips_colourspace(image.get(), converted.out(), to, nullptr) != 0) {
            why = "could not be encoded: " + TakeVipsError();
            return false;
        }
        image = std::move(converted);
    }
    VipsHandle tagged;
    if (vips_copy(image.get(), tagged.out(), nullptr) != 0) {
        why = "could not be encoded: " + TakeVipsError();
        return false;
    }
    if (!grey && row->srgbProfile && !TagSrgb(tagged.get())) {
        why = "could not be encoded: the sRGB profile is missing: " + TakeVipsError();
        return false;
    }
    // The EXIF colour space says sRGB as the profile does (a P3 photo's says
    // "uncalibrated", and libvips' own block says so by default).
    if (!grey)
        vips_image_set_string(tagged.get(), "exif-ifd2-ColorSpace", "1 (sRGB, Short, 1 components, 2 bytes)");
    if (!settings.strip && row->metadata) {
        SetBlob(tagged.get(), VIPS_META_EXIF_NAME, picture.metadata.exif);
        SetBlob(tagged.get(), VIPS_META_XMP_NAME, picture.metadata.xmp);
        SetBlob(tagged.get(), VIPS_META_IPTC_NAME, picture.metadata.iptc);
    }
    const int quality = settings.quality > 0 ? settings.quality : row->quality;
    if (!SaveWithVips(tagged.get(), row->encoder, quality, settings, bytes)) {
        const std::string error = TakeVipsError();
        why = "could not be encoded as " + format + (error.empty() ? std::string() : ": " + error);
        return false;
    }
    return true;
}

bool WriteEncoded(const std::string& path, const std::vector<unsigned char>& bytes, int out, std::string& why)
{
    if (path != "-")
        return EngineReplaceFile(path, bytes.data(), bytes.size(), why);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(out, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            why = std::string("could not write to standard output: ") + std::strerror(n < 0 ? errno : EIO);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace quorvant
