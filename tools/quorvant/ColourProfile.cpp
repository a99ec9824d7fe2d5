#include "ColourProfile.h"

#include <lcms2.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "TiffTags.h"

namespace quorvant {

namespace {

constexpr std::size_t kLargestProfile = 16u << 20; // 16 MiB is far above any real profile

std::uint32_t BigEndian32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// Inflates a zlib stream of at most kLargestProfile bytes.
std::vector<unsigned char> Inflate(const unsigned char* data, std::size_t size)
{
    std::vector<unsigned char> out;
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return out;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    unsigned char chunk[16384];
    int status = Z_OK;
    while (status == Z_OK && out.size() <= kLargestProfile) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        status = inflate(&z, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        if (z.avail_in == 0 && status == Z_OK && z.avail_out != 0)
            break;
    }
    inflateEnd(&z);
    if (status != Z_STREAM_END || out.size() > kLargestProfile)
        out.clear();
    return out;
}

// PNG: the iCCP chunk, before the first IDAT.
std::vector<unsigned char> PngProfile(const unsigned char* bytes, std::size_t size)
{
    std::size_t at = 8;
    while (at + 12 <= size) {
        const std::uint32_t length = BigEndian32(bytes + at);
        const unsigned char* type = bytes + at + 4;
        if (length > size - at - 12)
            break;
        const unsigned char* data = bytes + at + 8;
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0)
            break;
        if (std::memcmp(type, "iCCP", 4) == 0) {
            const void* nul = std::memchr(data, 0, std::min<std::size_t>(length, 80));
            if (!nul)
                break;
            const std::size_t name = static_cast<const unsigned char*>(nul) - data;
            if (name + 2 > length || data[name + 1] != 0) // compression method 0: zlib
                break;
            return Inflate(data + name + 2, length - name - 2);
        }
        at += 12 + length;
    }
    return {};
}

// JPEG: the APP2 "ICC_PROFILE" segments, joined in the order of their numbers.
std::vector<unsigned char> JpegProfile(const unsigned char* bytes, std::size_t size)
{
    static const unsigned char kTag[] = "ICC_PROFILE";
    std::map<int, std::vector<unsigned char>> parts;
    int count = 0;
    std::size_t at = 2;
    while (at + 4 <= size && bytes[at] == 0xFF) {
        const unsigned char marker = bytes[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) // end of picture, start of scan
            break;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        const std::size_t length = static_cast<std::size_t>(bytes[at + 2]) << 8 | bytes[at + 3];
        if (length < 2 || at + 2 + length > size)
            break;
        const unsigned char* data = bytes + at + 4;
        const std::size_t dataLength = length - 2;
        if (marker == 0xE2 && dataLength > sizeof kTag + 2 && std::memcmp(data, kTag, sizeof kTag) == 0) {
            const int number = data[sizeof kTag];
            count = data[sizeof kTag + 1];
            parts[number].assign(data + sizeof kTag + 2, data + dataLength);
        }
        at += 2 + length;
    }
    std::vector<unsigned char> profile;
    if (count == 0 || static_cast<int>(parts.size()) != count)
        return profile;
    int expected = 1;
    for (const auto& [number, part] : parts) {
        if (number != expected++)
            return {};
        profile.insert(profile.end(), part.begin(), part.end());
    }
    return profile;
}

cmsHPROFILE& SrgbHandle()
{
    static cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    return srgb;
}

std::mutex& LcmsMutex()
{
    static std::mutex mutex;
    return mutex;
}

// True when the transform renders every colour of a coarse grid within one
// step of 8 bits of itself: the profile is sRGB in all but name.
bool RendersLikeSrgb(cmsHTRANSFORM transform8)
{
    std::vector<unsigned char> grid, out;
    for (int b = 0; b <= 255; b += 15)
        for (int g = 0; g <= 255; g += 15)
            for (int r = 0; r <= 255; r += 15)
                grid.insert(grid.end(), {static_cast<unsigned char>(b), static_cast<unsigned char>(g),
                                         static_cast<unsigned char>(r)});
    out.resize(grid.size());
    cmsDoTransform(transform8, grid.data(), out.data(), static_cast<cmsUInt32Number>(grid.size() / 3));
    for (std::size_t i = 0; i < grid.size(); ++i)
        if (std::abs(static_cast<int>(grid[i]) - static_cast<int>(out[i])) > 1)
            return false;
    return true;
}

} // namespace

std::vector<unsigned char> EmbeddedProfile(const unsigned char* bytes, std::size_t size,
                                           Quorvant::PictureFormat format)
{
    switch (format) {
    case Quorvant::PictureFormat::png: return PngProfile(bytes, size);
    case Quorvant::PictureFormat::jpeg: return JpegProfile(bytes, size);
    case Quorvant::PictureFormat::tiff: {
        std::vector<unsigned char> profile;
        TiffFirstPageBytes(bytes, size, kTiffIccProfileTag, profile);
        return profile.size() <= kLargestProfile ? profile : std::vector<unsigned char>();
    }
    default: return {};
    }
}

bool ConvertToSrgb(Picture& picture, const std::vector<unsigned char>& profile, bool& converted, std::string& why)
{
    converted = false;
    cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    if (!in) {
        why = "Little CMS cannot read it";
        return false;
    }
    if (cmsGetColorSpace(in) != cmsSigRgbData) {
        cmsCloseProfile(in);
        why = "it is not an RGB profile";
        return false;
    }
    cmsHTRANSFORM transform8 = nullptr, transform = nullptr;
    {
        // The built-in sRGB profile is shared; making transforms from it is
        // kept to one thread at a time.
        const std::lock_guard<std::mutex> lock(LcmsMutex());
        transform8 = cmsCreateTransform(in, TYPE_BGR_8, SrgbHandle(), TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
        if (transform8 && picture.depth == 16)
            transform = cmsCreateTransform(in, TYPE_BGR_16, SrgbHandle(), TYPE_BGR_16, INTENT_PERCEPTUAL, 0);
    }
    cmsCloseProfile(in);
    if (!transform8 || (picture.depth == 16 && !transform)) {
        if (transform8)
            cmsDeleteTransform(transform8);
        why = "Little CMS cannot convert from it to sRGB";
        return false;
    }
    if (!RendersLikeSrgb(transform8)) {
        cmsHTRANSFORM use = picture.depth == 16 ? transform : transform8;
        // Rows in bands on a few threads: the transform itself keeps no state.
        const int bands = static_cast<int>(std::max(1u, std::min(8u, std::thread::hardware_concurrency())));
        std::vector<std::thread> workers;
        const std::size_t rowBytes = picture.RowBytes();
        for (int b = 0; b < bands; ++b) {
            const int first = picture.height * b / bands, last = picture.height * (b + 1) / bands;
            workers.emplace_back([&, first, last] {
                for (int y = first; y < last; ++y) {
                    unsigned char* row = picture.colour.data() + static_cast<std::size_t>(y) * rowBytes;
                    cmsDoTransform(use, row, row, static_cast<cmsUInt32Number>(picture.width));
                }
            });
        }
        for (std::thread& w : workers)
            w.join();
        converted = true;
    }
    cmsDeleteTransform(transform8);
    if (transform)
        cmsDeleteTransform(transform);
    return true;
}

const std::vector<unsigned char>& SrgbProfile()
{
    static const std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> out;
        const std::lock_guard<std::mutex> lock(LcmsMutex());
        cmsUInt32Number size = 0;
        if (cmsSaveProfileToMem(SrgbHandle(), nullptr, &size) && size > 0) {
            out.resize(size);
            if (!cmsSaveProfileToMem(SrgbHandle(), out.data(), &size))
                out.clear();
        }
        return out;
    }();
    return bytes;
}

} // namespace quorvant
