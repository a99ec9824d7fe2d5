#include "VipsFiles.h"

#include <vips/vips.h>

#include <cstdio>
#include <cstring>

namespace QuorvantTest {

namespace {

bool Started()
{
    // No operation cache: a file read again after the command rewrote it
    // must be read anew.
    static const bool started = [] {
        if (VIPS_INIT("quorvant-tests") != 0)
            return false;
        vips_cache_set_max(0);
        return true;
    }();
    return started;
}

std::string TakeError()
{
    std::string text = vips_error_buffer();
    vips_error_clear();
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// Releases every image made while building or reading one picture.
struct Images {
    std::vector<VipsImage*> held;
    VipsImage* Keep(VipsImage* image)
    {
        if (image)
            held.push_back(image);
        return image;
    }
    ~Images()
    {
        for (VipsImage* image : held)
            g_object_unref(image);
    }
};

// The EXIF text of a field ("Quorvant Phone (Quorvant Phone, ASCII, ...)")
// up to its description.
std::string ExifText(VipsImage* image, const char* name)
{
    const char* value = nullptr;
    if (vips_image_get_typeof(image, name) == 0 || vips_image_get_string(image, name, &value) != 0 || !value)
        return "";
    std::string text = value;
    const std::size_t bracket = text.find(" (");
    return bracket == std::string::npos ? text : text.substr(0, bracket);
}

} // namespace

bool WriteVipsPicture(const std::string& path, const VipsPictureRecipe& recipe, std::string& why)
{
    if (!Started()) {
        why = "libvips does not start";
        return false;
    }
    Images images;
    const int w = recipe.width, h = recipe.height;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &pixels[(static_cast<std::size_t>(y) * w + x) * 3];
            const bool left = x < w / 2;
            p[0] = left ? 220 : 40;
            p[1] = left ? 40 : 60;
            p[2] = left ? 40 : 220;
        }
    VipsImage* image =
        images.Keep(vips_image_new_from_memory_copy(pixels.data(), pixels.size(), w, h, 3, VIPS_FORMAT_UCHAR));
    VipsImage* out = nullptr;
    if (!image) {
        why = TakeError();
        return false;
    }
    if (!recipe.icc.empty()) {
        // The pixels as the profile stores them: written to a file for
        // libvips' transform, which takes profiles by name.
        const std::string profile = path + ".icc";
        std::FILE* f = std::fopen(profile.c_str(), "wb");
        if (!f || std::fwrite(recipe.icc.data(), 1, recipe.icc.size(), f) != recipe.icc.size()) {
            if (f)
                std::fclose(f);
            why = "cannot write " + profile;
            return false;
        }
        std::fclose(f);
        const int failed = vips_icc_transform(image, &out, profile.c_str(), "input_profile", "srgb", "intent",
                                              VIPS_INTENT_RELATIVE, "embedded", FALSE, nullptr);
        std::remove(profile.c_str());
        if (failed != 0) {
            why = TakeError();
            return false;
        }
        image = images.Keep(out);
    }
    if (recipe.grey) {
        if (vips_colourspace(image, &out, VIPS_INTERPRETATION_B_W, nullptr) != 0) {
            why = TakeError();
            return false;
        }
        image = images.Keep(out);
    }
    if (recipe.alpha) {
        VipsImage* a = images.Keep(vips_image_new_matrix(w, h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                *VIPS_MATRIX(a, x, y) = x < w / 2 ? 255 : 128;
        VipsImage* alpha = nullptr;
        if (vips_cast(a, &alpha, VIPS_FORMAT_UCHAR, nullptr) != 0 ||
            vips_bandjoin2(image, images.Keep(alpha), &out, nullptr) != 0) {
            why = TakeError();
            return false;
        }
        image = images.Keep(out);
    }
    if (recipe.wide) {
        // 8 to 16 bits as v * 257, tagged as 16-bit colour (or grey).
        if (vips_linear1(image, &out, 257, 0, "uchar", FALSE, nullptr) != 0) {
            why = TakeError();
            return false;
        }
        image = images.Keep(out);
        if (vips_cast(image, &out, VIPS_FORMAT_USHORT, nullptr) != 0) {
            why = TakeError();
            return false;
        }
        image = images.Keep(out);
    }
    const VipsInterpretation interpretation =
        recipe.grey ? (recipe.wide ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_B_W)
                    : (recipe.wide ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB);
    if (vips_copy(image, &out, "interpretation", interpretation, nullptr) != 0) {
        why = TakeError();
        return false;
    }
    image = images.Keep(out);
    // The transform tags its output with the profile already.
    if (!recipe.icc.empty() && recipe.tagProfile)
        vips_image_set_blob_copy(image, VIPS_META_ICC_NAME, recipe.icc.data(), recipe.icc.size());
    else
        vips_image_remove(image, VIPS_META_ICC_NAME);
    if (recipe.orientation > 0)
        vips_image_set_int(image, VIPS_META_ORIENTATION, recipe.orientation);
    if (!recipe.make.empty())
        vips_image_set_string(image, "exif-ifd0-Make", recipe.make.c_str());
    if (!recipe.model.empty())
        vips_image_set_string(image, "exif-ifd0-Model", recipe.model.c_str());
    // A wide-gamut photo's EXIF says "uncalibrated", as phones write it.
    if (!recipe.icc.empty())
        vips_image_set_string(image, "exif-ifd2-ColorSpace", "65535");
    if (!recipe.xmp.empty())
        vips_image_set_blob_copy(image, VIPS_META_XMP_NAME, recipe.xmp.data(), recipe.xmp.size());
    const std::string target = path + recipe.saveOptions;
    if (vips_image_write_to_file(image, target.c_str(), nullptr) != 0) {
        why = TakeError();
        return false;
    }
    return true;
}

VipsReadBack ReadWithVips(const std::string& path)
{
    VipsReadBack back;
    if (!Started()) {
        back.why = "libvips does not start";
        return back;
    }
    Images images;
    VipsImage* image = images.Keep(vips_image_new_from_file(path.c_str(), nullptr));
    if (!image) {
        back.why = TakeError();
        return back;
    }
    back.width = vips_image_get_width(image);
    back.height = vips_image_get_height(image);
    back.bands = vips_image_get_bands(image);
    back.wide = vips_image_get_format(image) == VIPS_FORMAT_USHORT;
    back.iccProfile = vips_image_get_typeof(image, VIPS_META_ICC_NAME) != 0;
    back.orientation = vips_image_get_orientation(image);
    back.make = ExifText(image, "exif-ifd0-Make");
    back.model = ExifText(image, "exif-ifd0-Model");
    back.exifColourSpace = ExifText(image, "exif-ifd2-ColorSpace");
    back.xmp = vips_image_get_typeof(image, VIPS_META_XMP_NAME) != 0;
    const char* loader = nullptr;
    if (vips_image_get_string(image, VIPS_META_LOADER, &loader) == 0 && loader)
        back.loader = loader;
    // Regions: x, y, width, height.
    const int qw = std::max(1, back.width / 4), qh = std::max(1, back.height / 4);
    const int hw = std::max(1, back.width / 2), hh = std::max(1, back.height / 2);
    const struct {
        std::vector<double>* means;
        int x, y, w, h;
    } regions[] = {{&back.left, 0, (back.height - hh) / 2, qw, hh},
                   {&back.right, back.width - qw, (back.height - hh) / 2, qw, hh},
                   {&back.top, (back.width - hw) / 2, 0, hw, qh},
                   {&back.bottom, (back.width - hw) / 2, back.height - qh, hw, qh}};
    const double scale = back.wide ? 1.0 / 257 : 1.0;
    for (const auto& r : regions) {
        VipsImage* part = nullptr;
        if (vips_extract_area(image, &part, r.x, r.y, r.w, r.h, nullptr) != 0) {
            back.why = TakeError();
            return back;
        }
        images.Keep(part);
        for (int b = 0; b < back.bands; ++b) {
            VipsImage* band = nullptr;
            double mean = 0;
            if (vips_extract_band(part, &band, b, nullptr) != 0 || vips_avg(images.Keep(band), &mean, nullptr) != 0) {
                back.why = TakeError();
                return back;
            }
            r.means->push_back(mean * scale);
        }
    }
    back.read = true;
    return back;
}

RawPicture ReadStoredSamples(const std::string& path, std::string& why)
{
    RawPicture raw;
    if (!Started()) {
        why = "libvips does not start";
        return raw;
    }
    Images images;
    VipsImage* image = images.Keep(vips_image_new_from_file(path.c_str(), nullptr));
    const bool wide = image && vips_image_get_format(image) == VIPS_FORMAT_USHORT;
    if (!image || (!wide && vips_image_get_format(image) != VIPS_FORMAT_UCHAR)) {
        why = image ? "neither 8 nor 16 bits a sample" : TakeError();
        return raw;
    }
    std::size_t size = 0;
    void* pixels = vips_image_write_to_memory(image, &size);
    if (!pixels) {
        why = TakeError();
        return raw;
    }
    raw.depth = wide ? 16 : 8;
    raw.channels = vips_image_get_bands(image);
    raw.samples.resize(size / (wide ? 2 : 1));
    for (std::size_t i = 0; i < raw.samples.size(); ++i) {
        // Red first in the file, blue first here.
        const std::size_t c = i % raw.channels;
        const std::size_t from = raw.channels >= 3 && c < 3 ? i - c + (2 - c) : i;
        raw.samples[i] =
            wide ? static_cast<const std::uint16_t*>(pixels)[from] : static_cast<const unsigned char*>(pixels)[from];
    }
    g_free(pixels);
    raw.width = vips_image_get_width(image);
    raw.height = vips_image_get_height(image);
    return raw;
}

std::vector<unsigned char> VipsSrgbProfile()
{
    std::vector<unsigned char> bytes;
    VipsBlob* blob = nullptr;
    if (!Started() || vips_profile_load("srgb", &blob, nullptr) != 0 || !blob)
        return bytes;
    std::size_t size = 0;
    const auto* data = static_cast<const unsigned char*>(vips_blob_get(blob, &size));
    bytes.assign(data, data + size);
    vips_area_unref(VIPS_AREA(blob));
    return bytes;
}

} // namespace QuorvantTest
