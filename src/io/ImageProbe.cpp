#include "io/ImageProbe.h"

#include <cstring>
#include <set>

namespace Quorvant {

namespace {

// No side may be longer: the engine's float rows (12 bytes a pixel) keep their
// stride in 32 bits.
constexpr std::uint32_t kLongestSide = 1u << 24;

std::uint32_t U16le(const unsigned char* p) { return p[0] | p[1] << 8; }
std::uint32_t U32le(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint32_t U16be(const unsigned char* p) { return p[0] << 8 | p[1]; }
std::uint32_t U32be(const unsigned char* p) { return std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

std::string Size(std::uint64_t width, std::uint64_t height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

// The checks every format shares, in order: a picture at all, sides the
// engine can hold, and the pixel limit.
bool CheckDimensions(std::uint64_t width, std::uint64_t height, std::uint64_t limit, std::string& why)
{
    if (width == 0 || height == 0) {
        why = "declares an empty " + Size(width, height) + " picture";
        return false;
    }
    if (width > kLongestSide || height > kLongestSide) {
        why = "declares a " + Size(width, height) + " picture, longer on one side than " +
              std::to_string(kLongestSide) + " pixels";
        return false;
    }
    if (width * height > limit) {
        why = "declares " + Size(width, height) + " pixels, above the limit of " + std::to_string(limit);
        return false;
    }
    return true;
}

bool Truncated(std::size_t size, std::uint64_t width, std::uint64_t height, std::string& why)
{
    why = "is truncated: " + std::to_string(size) + " bytes for a " + Size(width, height) + " picture";
    return false;
}

bool Damaged(const char* format, const std::string& detail, std::string& why)
{
    why = std::string("has a damaged ") + format + " header (" + detail + ")";
    return false;
}

bool Accept(PictureFormat format, std::uint32_t width, std::uint32_t height, PictureHeader& header)
{
    header.format = format;
    header.width = width;
    header.height = height;
    header.totalPixels = std::uint64_t(width) * height;
    return true;
}

// The first 18 bytes of a TGA could be one: a TGA has no magic of its own.
bool LooksLikeTga(const unsigned char* b, std::size_t size)
{
    if (size < 18 || b[1] > 1)
        return false;
    switch (b[2]) {
    case 1:
    case 2:
    case 3:
    case 9:
    case 10:
    case 11: break;
    default: return false;
    }
    const unsigned depth = b[16];
    return depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
}

bool IsPnmSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

} // namespace

const char* FormatName(PictureFormat format)
{
    switch (format) {
    case PictureFormat::png: return "PNG";
    case PictureFormat::jpeg: return "JPEG";
    case PictureFormat::bmp: return "BMP";
    case PictureFormat::tga: return "TGA";
    case PictureFormat::tiff: return "TIFF";
    case PictureFormat::pnm: return "PNM";
    case PictureFormat::unknown: break;
    }
    return "unknown";
}

bool ProbePicture(const ProbeInput& in, PictureHeader& header, std::string& why)
{
    header = PictureHeader{};
    const unsigned char* b = in.bytes;
    const std::size_t n = in.size;
    if (n == 0) {
        why = "is empty";
        return false;
    }
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n >= 8 && std::memcmp(b, kPng, 8) == 0)
        return ProbePng(in, header, why);
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
        return ProbeJpeg(in, header, why);
    if (n >= 2 && b[0] == 'B' && b[1] == 'M')
        return ProbeBmp(in, header, why);
    if (n >= 4 && ((b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) ||
                   (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42)))
        return ProbeTiff(in, header, why);
    if (n >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '6' && IsPnmSpace(b[2]))
        return ProbePnm(in, header, why);
    if (LooksLikeTga(b, n))
        return ProbeTga(in, header, why);
    why = std::string("is not a ") + kAcceptedFormats + " picture";
    return false;
}

bool ProbePng(const ProbeInput& in, PictureHeader& header, std::string& why)
{
    const unsigned char* b = in.bytes;
    // Signature, then the IHDR chunk: length 13, type, width, height, depth,
    // colour type, compression, filter, interlace.
    if (in.size < 33 || U32be(b + 8) != 13 || std::memcmp(b + 12, "IHDR", 4) != 0)
        return Damaged("PNG", "no image header chunk", why);
    const std::uint32_t width = U32be(b + 16), height = U32be(b + 20);
    const unsigned depth = b[24], colour = b[25];
    bool valid;
    switch (colour) {
    case 0: valid = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16; break;
    case 3: valid = depth == 1 || depth == 2 || depth == 4 || depth == 8; break;
    case 2:
    case 4:
    case 6: valid = depth == 8 || depth == 16; break;
    default: valid = false;
    }
    if (!valid)
        return Damaged("PNG", "colour type " + std::to_string(colour) + " with " + std::to_string(depth) + " bits",
                       why);
    if (!CheckDimensions(width, height, in.pixelLimit, why))
        return false;
    // Every chunk must lie inside the file, up to the end chunk: DevIL's
    // reader of a cut file lets libpng retry a short read for ever.
    for (std::size_t pos = 8;;) {
        if (pos + 12 > in.size) {
            why = "is truncated: the PNG data ends before its end chunk";
            return false;
        }
        const std::uint32_t length = U32be(b + pos);
        if (length > 0x7FFFFFFFu || length > in.size - pos - 12) {
            why = "is truncated: the PNG chunk at byte " + std::to_string(pos) + " runs past the end of the file";
            return false;
        }
        if (std::memcmp(b + pos + 4, "IEND", 4) == 0)
            break;
        pos += 12 + static_cast<std::size_t>(length);
    }
    return Accept(PictureFormat::png, width, height, header);
}

bool ProbeJpeg(const ProbeInput& in, PictureHeader& header, std::string& why)
{
    const unsigned char* b = in.bytes;
    const std::size_t n = in.size;
    // Walk the marker segments after SOI up to the frame header.
    std::size_t pos = 2;
    while (true) {
        while (pos + 1 < n && b[pos] == 0xFF && b[pos + 1] == 0xFF)
            ++pos; // fill bytes
        if (pos + 4 > n)
            return Damaged("JPEG", "no frame header before the end of the file", why);
        if (b[pos] != 0xFF)
            return Damaged("JPEG", "a marker is missing at byte " + std::to_string(pos), why);
        const unsigned marker = b[pos + 1];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2; // markers without a segment
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)
            return Damaged("JPEG", "no frame header before the scan", why);
        const std::size_t length = U16be(b + pos + 2);
        if (length < 2 || pos + 2 + length > n)
            return Damaged("JPEG", "a segment runs past the end of the file", why);
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (!frame) {
            pos += 2 + length;
            continue;
        }
        if (length < 8)
            return Damaged("JPEG", "a short frame header", why);
        const unsigned char* f = b + pos + 4;
        const unsigned precision = f[0], components = f[5];
        const std::uint32_t height = U16be(f + 1), width = U16be(f + 3);
        // Baseline, extended and progressive coding, Huffman or arithmetic:
        // what the 8-bit decoder reads.
        const bool decodable = marker == 0xC0 || marker == 0xC1 || marker == 0xC2 || marker == 0xC9 || marker == 0xCA;
        if (!decodable || precision != 8)
            return Damaged("JPEG", "a lossless, hierarchical or 12-bit coding, which is not supported", why);
        if (components != 1 && components != 3 && components != 4)
            return Damaged("JPEG", std::to_string(components) + " colour components", why);
        if (length < 8 + 3 * std::size_t(components))
            return Damaged("JPEG", "a short frame header", why);
        if (!CheckDimensions(width, height, in.pixelLimit, why))
            return false;
        return Accept(PictureFormat::jpeg, width, height, header);
    }
}

bool ProbeBmp(const ProbeInput& in, PictureHeader& header, std::string& why)
{
    const unsigned char* b = in.bytes;
    const std::size_t n = in.size;
    if (n < 18)
        return Damaged("BMP", "shorter than its headers", why);
    const std::uint64_t dataOffset = U32le(b + 10);
    const std::uint32_t infoSize = U32le(b + 14);
    if (infoSize == 12) {
        why = "is an OS/2 BMP, which is not supported";
        return false;
    }
    if (infoSize < 40 || infoSize > 124)
        return Damaged("BMP", "an information header of " + std::to_string(infoSize) + " bytes", why);
    if (n < 14 + 40)
        return Damaged("BMP", "shorter than its headers", why);
    const std::int64_t width = static_cast<std::int32_t>(U32le(b + 18));
    const std::int64_t height = static_cast<std::int32_t>(U32le(b + 22));
    const unsigned planes = U16le(b + 26), bits = U16le(b + 28);
    const std::uint32_t compression = U32le(b + 30), coloursUsed = U32le(b + 46);
    if (compression == 1 || compression == 2) {
        why = "is a run-length compressed BMP, which is not supported";
        return false;
    }
    const bool bitfields = compression == 3 && (bits == 16 || bits == 32);
    if (compression != 0 && !bitfields)
        return Damaged("BMP", "compression " + std::to_string(compression) + " with " + std::to_string(bits) + " bits",
                       why);
    if (planes != 1 || !(bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32))
        return Damaged("BMP", std::to_string(planes) + " planes of " + std::to_string(bits) + " bits", why);
    if (width < 0)
        return Damaged("BMP", "a negative width", why);
    const std::uint64_t rows = height < 0 ? std::uint64_t(-height) : std::uint64_t(height); // top-down when negative
    if (!CheckDimensions(std::uint64_t(width), rows, in.pixelLimit, why))
        return false;

    // The palette (or the three masks of a 40-byte header) follows the
    // information header; every part must lie within the file.
    std::uint64_t tables = 14 + std::uint64_t(infoSize);
    if (bits <= 8) {
        const std::uint64_t most = 1u << bits;
        if (coloursUsed > most)
            return Damaged("BMP",
                           std::to_string(coloursUsed) + " palette colours for " + std::to_string(bits) + " bits", why);
        tables += std::uint64_t(coloursUsed ? coloursUsed : most) * 4;
    } else if (bitfields && infoSize == 40) {
        tables += 12;
    }
    const std::uint64_t rowBytes = (std::uint64_t(width) * bits + 31) / 32 * 4;
    if (tables > n || dataOffset < 14 + std::uint64_t(infoSize) || dataOffset + rowBytes * rows > n)
        return Truncated(n, std::uint64_t(width), rows, why);
    return Accept(PictureFormat::bmp, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(rows), header);
}

bool ProbeTga(const ProbeInput& in, PictureHeader& header, std::string& why)
{
    const unsigned char* b = in.bytes;
    const std::size_t n = in.size;
    if (n < 18)
        return Damaged("TGA", "shorter than its header", why);
    const unsigned idLength = b[0], mapType = b[1], type = b[2];
    const std::uint32_t mapFirst = U16le(b + 3), mapLength = U16le(b + 5);
    const unsigned mapBits = b[7];
    const std::uint32_t width = U16le(b + 12), height = U16le(b + 14);
    const unsigned bits = b[16];
    const bool mapped = type == 1 || type == 9, grey = type == 3 || type == 11, rle = type >= 9;
    if (mapType > 1 || !(mapped || grey || type == 2 || type == 10))
        return Damaged("TGA", "image type " + std::to_string(type), why);
    if (mapped && (mapType != 1 || bits != 8 || mapLength == 0 || mapFirst + mapLength > 256 ||
                   !(mapBits == 15 || mapBits == 16 || mapBits == 24 || mapBits == 32)))
        return Damaged("TGA", "a colour map that does not fit " + std::to_string(bits) + "-bit indices", why);
    if (grey && bits != 8)
        return Damaged("TGA", std::to_string(bits) + "-bit grey", why);
    if (!mapped && !grey && !(bits == 15 || bits == 16 || bits == 24 || bits == 32))
        return Damaged("TGA", std::to_string(bits) + "-bit colour", why);
    if (!CheckDimensions(width, height, in.pixelLimit, why))
        return false;

    const std::uint64_t pixelBytes = (bits + 7) / 8;
    const std::uint64_t start =
        18 + std::uint64_t(idLength) + (mapType ? std::uint64_t(mapLength) * ((mapBits + 7) / 8) : 0);
    const std::uint64_t pixels = std::uint64_t(width) * height;
    if (!rle) {
        if (start + pixels * pixelBytes > n)
            return Truncated(n, width, height, why);
        return Accept(PictureFormat::tga, width, height, header);
    }
    // Walk the run-length packets: each covers 1 to 128 pixels, with one
    // value for a run or a value per pixel for a raw packet; together they
    // must cover the picture exactly, inside the file.
    std::uint64_t pos = start, covered = 0;
    while (covered < pixels) {
        if (pos >= n)
            return Truncated(n, width, height, why);
        const unsigned packet = b[pos++];
        const std::uint64_t count = (packet & 0x7F) + 1;
        pos += packet & 0x80 ? pixelBytes : count * pixelBytes;
        if (pos > n)
            return Truncated(n, width, height, why);
        covered += count;
    }
    if (covered != pixels) {
        why = "has a run-length packet that runs past the end of its " + Size(width, height) + " picture";
        return false;
    }
    return Accept(PictureFormat::tga, width, height, header);
}

bool ProbeTiff(const ProbeInput& in, PictureHeader& header, std::string& why)
{
    const unsigned char* b = in.bytes;
    const std::size_t n = in.size;
    const bool little = b[0] == 'I';
    auto u16 = [&](std::uint64_t at) { return little ? U16le(b + at) : U16be(b + at); };
    auto u32 = [&](std::uint64_t at) { return little ? U32le(b + at) : U32be(b + at); };
    if (n < 8)
        return Damaged("TIFF", "shorter than its header", why);

    // Every directory (page) is decoded; all of them count against the limit.
    std::uint64_t offset = u32(4), total = 0;
    std::uint32_t firstWidth = 0, firstHeight = 0;
    std::set<std::uint64_t> seen;
    for (unsigned page = 0; offset != 0; ++page) {
        if (offset + 2 > n || !seen.insert(offset).second || page >= 4096)
            return Damaged("TIFF", "a directory outside the file or in a loop", why);
        const std::uint64_t entries = u16(offset);
        if (offset + 2 + entries * 12 + 4 > n)
            return Damaged("TIFF", "a directory runs past the end of the file", why);
        std::uint64_t width = 0, height = 0;
        for (std::uint64_t e = 0; e < entries; ++e) {
            const std::uint64_t at = offset + 2 + e * 12;
            const unsigned tag = u16(at), type = u16(at + 2);
            if (tag != 256 && tag != 257)
                continue;
            const std::uint64_t value = type == 3 ? u16(at + 8) : type == 4 ? u32(at + 8) : 0;
            (tag == 256 ? width : height) = value;
        }
        if (!CheckDimensions(width, height, in.pixelLimit, why))
            return false;
        if (page == 0) {
            firstWidth = static_cast<std::uint32_t>(width);
            firstHeight = static_cast<std::uint32_t>(height);
        }
        total += width * height;
        if (total > in.pixelLimit) {
            why = "declares " + std::to_string(total) + " pixels in " + std::to_string(page + 1) +
                  " pages, above the limit of " + std::to_string(in.pixelLimit);
            return false;
        }
        offset = u32(offset + 2 + entries * 12);
    }
    Accept(PictureFormat::tiff, firstWidth, firstHeight, header);
    header.totalPixels = total;
    return true;
}

namespace {

// The samples of a text PNM (P1, P2, P3) from pos on, written as the binary
// PNM of the same picture (P5 or P6 with the same largest value; a P1 bitmap
// becomes grey with 1 as black). Every sample must be there and in range.
bool RewriteTextPnm(const ProbeInput& in, char kind, std::size_t pos, std::uint64_t width, std::uint64_t height,
                    std::uint64_t maxValue, PictureHeader& header, std::string& why)
{
    const unsigned char* b = in.bytes;
    const std::size_t n = in.size;
    const std::uint64_t channels = kind == '3' ? 3 : 1;
    const std::uint64_t samples = width * height * channels;
    const std::string head = std::string(kind == '3' ? "P6" : "P5") + "\n" + std::to_string(width) + " " +
                             std::to_string(height) + "\n" + std::to_string(kind == '1' ? 255 : maxValue) + "\n";
    std::vector<unsigned char> out(head.begin(), head.end());
    out.reserve(head.size() + samples);
    for (std::uint64_t i = 0; i < samples; ++i) {
        while (pos < n && (IsPnmSpace(b[pos]) || b[pos] == '#')) {
            if (b[pos] == '#')
                while (pos < n && b[pos] != '\n' && b[pos] != '\r')
                    ++pos;
            else
                ++pos;
        }
        if (pos >= n)
            return Truncated(n, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), why);
        if (b[pos] < '0' || b[pos] > '9')
            return Damaged("PNM", "a non-numeric sample at byte " + std::to_string(pos), why);
        std::uint64_t value = 0;
        if (kind == '1') {
            // One digit a sample, with or without spaces between; 1 is black.
            if (b[pos] > '1')
                return Damaged("PNM", "a bitmap sample other than 0 or 1 at byte " + std::to_string(pos), why);
            value = b[pos++] == '1' ? 0 : 255;
        } else {
            while (pos < n && b[pos] >= '0' && b[pos] <= '9' && value <= maxValue)
                value = value * 10 + (b[pos++] - '0');
            if (value > maxValue)
                return Damaged("PNM", "a sample above the largest value " + std::to_string(maxValue), why);
        }
        out.push_back(static_cast<unsigned char>(value));
    }
    header.rewritten = std::move(out);
    return true;
}

// A binary PNM (P4, P5, P6) from its first sample on, behind a header of the
// engine's own: DevIL parses headers a line at a time and can read a damaged
// one differently from the walk above. A P4 bitmap becomes grey, 1 as black.
void RewriteBinaryPnm(const ProbeInput& in, char kind, std::size_t pos, std::uint64_t width, std::uint64_t height,
                      std::uint64_t maxValue, PictureHeader& header)
{
    const std::string head = std::string(kind == '6' ? "P6" : "P5") + "\n" + std::to_string(width) + " " +
                             std::to_string(height) + "\n" + std::to_string(kind == '4' ? 255 : maxValue) + "\n";
    std::vector<unsigned char> out(head.begin(), head.end());
    if (kind == '4') {
        const std::uint64_t rowBytes = (width + 7) / 8;
        out.reserve(out.size() + width * height);
        for (std::uint64_t y = 0; y < height; ++y)
            for (std::uint64_t x = 0; x < width; ++x) {
                const unsigned char bits = in.bytes[pos + y * rowBytes + x / 8];
                out.push_back((bits >> (7 - x % 8)) & 1 ? 0 : 255);
            }
    } else {
        const std::uint64_t samples = width * height * (kind == '6' ? 3 : 1);
        out.insert(out.end(), in.bytes + pos, in.bytes + pos + samples);
    }
    header.rewritten = std::move(out);
}

} // namespace

bool ProbePnm(const ProbeInput& in, PictureHeader& header, std::string& why)
{
    const unsigned char* b = in.bytes;
    const std::size_t n = in.size;
    const char kind = static_cast<char>(b[1]);
    const bool bitmap = kind == '1' || kind == '4';
    const unsigned fields = bitmap ? 2 : 3;
    // Header: the magic, then width, height and (but for bitmaps) the largest
    // sample value, separated by white space and '#' comments. DevIL reads
    // the header a line at a time into 180 bytes; longer lines are refused.
    std::uint64_t value[3] = {0, 0, 0};
    std::size_t pos = 2, lineStart = 0;
    for (unsigned field = 0; field < fields; ++field) {
        while (pos < n && (IsPnmSpace(b[pos]) || b[pos] == '#')) {
            if (b[pos] == '#')
                while (pos < n && b[pos] != '\n' && b[pos] != '\r')
                    ++pos;
            else if (b[pos++] == '\n')
                lineStart = pos;
            if (pos - lineStart >= 180)
                return Damaged("PNM", "a header line longer than 179 bytes", why);
        }
        if (pos >= n || b[pos] < '0' || b[pos] > '9')
            return Damaged("PNM", "a missing or non-numeric header field", why);
        while (pos < n && b[pos] >= '0' && b[pos] <= '9') {
            value[field] = value[field] * 10 + (b[pos++] - '0');
            if (value[field] > 0xFFFFFFFFu)
                return Damaged("PNM", "a header number above 4294967295", why);
        }
        if (pos - lineStart >= 180)
            return Damaged("PNM", "a header line longer than 179 bytes", why);
    }
    if (pos >= n || !IsPnmSpace(b[pos]))
        return Damaged("PNM", "no white space after the header", why);
    ++pos; // the single white space byte before binary samples
    const std::uint64_t width = value[0], height = value[1], maxValue = bitmap ? 1 : value[2];
    if (maxValue == 0 || maxValue > 65535)
        return Damaged("PNM", "largest sample value " + std::to_string(maxValue), why);
    if (maxValue > 255) {
        why = "is a 16-bit PNM, which is not supported";
        return false;
    }
    if (!CheckDimensions(width, height, in.pixelLimit, why))
        return false;

    const std::uint64_t channels = kind == '3' || kind == '6' ? 3 : 1;
    const std::uint64_t samples = width * height * channels;
    const std::uint64_t left = n - pos + 1; // counting the separator for ASCII samples
    std::uint64_t needed;
    switch (kind) {
    case '1': needed = samples + 1; break; // bits may follow each other without spaces
    case '2':
    case '3': needed = 2 * samples; break; // a digit and a separator each
    case '4': needed = (width + 7) / 8 * height + 1; break;
    default: needed = samples + 1; break;
    }
    if (needed > left)
        return Truncated(n, width, height, why);
    Accept(PictureFormat::pnm, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), header);
    if (kind == '1' || kind == '2' || kind == '3')
        return RewriteTextPnm(in, kind, pos - 1, width, height, maxValue, header, why);
    RewriteBinaryPnm(in, kind, pos, width, height, maxValue, header);
    return true;
}

} // namespace Quorvant
