#include "PictureOutput.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <strings.h>

#include "Encoders.h"
#include "io/FileReplace.h"

namespace quorvant {

namespace {

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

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

} // namespace

std::vector<unsigned char> SamplesAtDepth(const std::vector<unsigned char>& samples, int from, int to)
{
    if (from == to)
        return samples;
    return to == 8 ? NarrowSamples(samples) : WidenSamples(samples);
}

std::string FormatFromName(const std::string& name)
{
    const std::string n = Lower(name);
    if (n == "jpeg" || n == "jpg")
        return "jpg";
    if (n == "tiff" || n == "tif")
        return "tif";
    // The formats an encoder writes (DevIL has no writer of .pnm: .ppm and .pgm are).
    static const char* const kKnown[] = {"png", "webp", "bmp", "tga", "ppm", "pgm", "pcx", "sgi"};
    for (const char* known : kKnown)
        if (n == known)
            return n;
    return "";
}

std::string FormatOfPath(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    return dot == std::string::npos || dot == 0 ? "" : FormatFromName(base.substr(dot + 1));
}

bool FormatHoldsAlpha(const std::string& format) { return format == "png" || format == "tif" || format == "webp"; }

bool FormatHoldsWideSamples(const std::string& format) { return format == "png" || format == "tif"; }

bool EncodePicture(const Picture& picture, const std::string& format, const OutputSettings& settings,
                   std::vector<unsigned char>& bytes, std::string& why)
{
    if (picture.width <= 0 || picture.height <= 0 || picture.colour.empty()) {
        why = "no picture to write";
        return false;
    }
    const int depth = settings.depth == 16 && FormatHoldsWideSamples(format) ? 16 : 8;
    const bool alpha = picture.HasAlpha() && FormatHoldsAlpha(format);
    // The encoders take the picture as the format holds it: the depth asked
    // for, alpha only where it is kept.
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
    const int quality = settings.quality > 0 ? settings.quality : format == "webp" ? 90 : 99;
    if (format == "png")
        return EncodePng(*use, bytes, why);
    if (format == "jpg")
        return EncodeJpeg(*use, quality, bytes, why);
    if (format == "tif")
        return EncodeTiff(*use, bytes, why);
    if (format == "webp")
        return EncodeWebp(*use, quality, bytes, why);
    return EncodeWithDevIL(*use, format, bytes, why);
}

bool WriteEncoded(const std::string& path, const std::vector<unsigned char>& bytes, int out, std::string& why)
{
    if (path != "-")
        return Quorvant::ReplaceFile(path, bytes.data(), bytes.size(), why);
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
