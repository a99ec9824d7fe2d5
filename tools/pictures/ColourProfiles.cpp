#include "ColourProfiles.h"

#include <lcms2.h>
#include <vips/vips.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace quorvant {

namespace {

// The most a sample may move for a profile to count as sRGB: 2/255 of the
// range. sRGB profiles from different makers differ from libvips' by up to
// about 1/255 in saturated greens (their colorants are rounded differently);
// a gamma 2.2 curve on sRGB's primaries already moves darks by about 10/255,
// wide-gamut profiles by a hundred.
constexpr int kMostMove = 2 * 257;

// The grid the profile is measured on: every channel at 17 levels, 0 to 65535.
constexpr int kLevels = 17;

// libvips' own sRGB profile, the one the decoder converts into.
cmsHPROFILE OpenVipsSrgb()
{
    VipsBlob* blob = nullptr;
    if (vips_profile_load("srgb", &blob, nullptr) != 0 || !blob) {
        vips_error_clear();
        return nullptr;
    }
    std::size_t size = 0;
    const void* data = vips_blob_get(blob, &size);
    cmsHPROFILE profile = data && size ? cmsOpenProfileFromMem(data, static_cast<cmsUInt32Number>(size)) : nullptr;
    vips_area_unref(VIPS_AREA(blob));
    return profile;
}

bool MeasureAsSrgb(const unsigned char* data, std::size_t size)
{
    cmsHPROFILE embedded = cmsOpenProfileFromMem(data, static_cast<cmsUInt32Number>(size));
    if (!embedded)
        return false;
    bool srgb = false;
    cmsHPROFILE target = cmsGetColorSpace(embedded) == cmsSigRgbData ? OpenVipsSrgb() : nullptr;
    cmsHTRANSFORM transform = target ? cmsCreateTransform(embedded, TYPE_RGB_16, target, TYPE_RGB_16, INTENT_PERCEPTUAL,
                                                          cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE)
                                     : nullptr;
    if (transform) {
        std::vector<cmsUInt16Number> in, out(3 * kLevels * kLevels * kLevels);
        in.reserve(out.size());
        for (int r = 0; r < kLevels; ++r)
            for (int g = 0; g < kLevels; ++g)
                for (int b = 0; b < kLevels; ++b)
                    for (int level : {r, g, b})
                        in.push_back(static_cast<cmsUInt16Number>(level * 65535 / (kLevels - 1)));
        cmsDoTransform(transform, in.data(), out.data(), kLevels * kLevels * kLevels);
        srgb = true;
        for (std::size_t i = 0; i < in.size() && srgb; ++i)
            srgb = std::abs(int{in[i]} - int{out[i]}) <= kMostMove;
        cmsDeleteTransform(transform);
    }
    if (target)
        cmsCloseProfile(target);
    cmsCloseProfile(embedded);
    return srgb;
}

struct Measured {
    std::vector<unsigned char> profile;
    bool srgb;
};

} // namespace

const std::vector<unsigned char>& SrgbProfile()
{
    static const std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> out;
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsUInt32Number size = 0;
        if (srgb && cmsSaveProfileToMem(srgb, nullptr, &size) && size > 0) {
            out.resize(size);
            if (!cmsSaveProfileToMem(srgb, out.data(), &size))
                out.clear();
        }
        if (srgb)
            cmsCloseProfile(srgb);
        // The header's creation date (bytes 24 to 35) would be the time of
        // the run: a fixed one keeps outputs byte for byte the same from run
        // to run. 2000-01-01 00:00:00, six big-endian 16-bit numbers.
        const unsigned char date[12] = {0x07, 0xD0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
        if (out.size() >= 128)
            std::memcpy(out.data() + 24, date, sizeof date);
        return out;
    }();
    return bytes;
}

bool ProfileIsSrgb(const unsigned char* data, std::size_t size)
{
    if (!data || size < 128)
        return false;
    // A batch meets the same few profiles again and again: the answers for
    // the last ones are kept (a measure takes a few milliseconds).
    static std::mutex mutex;
    static std::vector<Measured> measured;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        for (const Measured& m : measured)
            if (m.profile.size() == size && std::memcmp(m.profile.data(), data, size) == 0)
                return m.srgb;
    }
    const bool srgb = MeasureAsSrgb(data, size);
    const std::lock_guard<std::mutex> lock(mutex);
    if (measured.size() >= 16)
        measured.erase(measured.begin());
    measured.push_back({std::vector<unsigned char>(data, data + size), srgb});
    return srgb;
}

} // namespace quorvant
