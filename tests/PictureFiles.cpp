#include "PictureFiles.h"

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstring>

namespace QuorvantTest {

RawPicture ColourfulPicture(int width, int height)
{
    RawPicture p;
    p.width = width;
    p.height = height;
    p.samples.resize(static_cast<std::size_t>(width) * height * 3);
    static const unsigned char kBlocks[6][3] = {{40, 40, 220},  {40, 200, 60},  {210, 60, 40},
                                                {30, 200, 220}, {200, 40, 200}, {220, 200, 40}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int block = (x * 3 / width) + 3 * (y * 2 / height);
            const unsigned char* c = kBlocks[block % 6];
            // A gentle ramp inside each block keeps the smoothing busy.
            const int shade = (x % (width / 3 + 1)) * 30 / (width / 3 + 1);
            for (int k = 0; k < 3; ++k)
                p.At(x, y, k) = static_cast<std::uint16_t>(std::clamp(c[k] + shade - 15, 0, 255));
        }
    return p;
}

void WritePng(const std::string& path, const RawPicture& p, const std::vector<unsigned char>& icc)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return;
    }
    png_init_io(png, f);
    const int type = p.channels == 1   ? PNG_COLOR_TYPE_GRAY
                     : p.channels == 2 ? PNG_COLOR_TYPE_GRAY_ALPHA
                     : p.channels == 3 ? PNG_COLOR_TYPE_RGB
                                       : PNG_COLOR_TYPE_RGB_ALPHA;
    png_set_IHDR(png, info, p.width, p.height, p.depth, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    if (!icc.empty())
        png_set_iCCP(png, info, "test profile", PNG_COMPRESSION_TYPE_BASE, icc.data(),
                     static_cast<png_uint_32>(icc.size()));
    png_write_info(png, info);
    const int bytes = p.depth / 8;
    std::vector<unsigned char> row(static_cast<std::size_t>(p.width) * p.channels * bytes);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x)
            for (int c = 0; c < p.channels; ++c) {
                // Stored red first: blue and red exchange places.
                const int from = p.channels >= 3 && c < 3 ? 2 - c : c;
                const std::uint16_t v = p.At(x, y, from);
                unsigned char* out = &row[(static_cast<std::size_t>(x) * p.channels + c) * bytes];
                if (bytes == 2) {
                    out[0] = static_cast<unsigned char>(v >> 8);
                    out[1] = static_cast<unsigned char>(v);
                } else {
                    out[0] = static_cast<unsigned char>(v);
                }
            }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

void WriteJpeg(const std::string& path, const RawPicture& p, int orientation, const std::vector<unsigned char>& icc)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, f);
    info.image_width = p.width;
    info.image_height = p.height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    if (orientation > 0) {
        // "Exif\0\0", a little-endian TIFF header and one directory with the orientation alone.
        const unsigned char exif[] = {'E', 'x',  'i',  'f', 0,
                                      0,   'I',  'I',  42,  0,
                                      8,   0,    0,    0,   1,
                                      0,   0x12, 0x01, 3,   0,
                                      1,   0,    0,    0,   static_cast<unsigned char>(orientation),
                                      0,   0,    0,    0,   0,
                                      0,   0};
        jpeg_write_marker(&info, JPEG_APP0 + 1, exif, sizeof exif);
    }
    if (!icc.empty())
        jpeg_write_icc_profile(&info, icc.data(), static_cast<unsigned int>(icc.size()));
    std::vector<unsigned char> row(static_cast<std::size_t>(p.width) * 3);
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < p.width; ++x)
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = static_cast<unsigned char>(p.At(x, static_cast<int>(info.next_scanline), 2 - c));
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(f);
}

RawPicture ReadPng(const std::string& path)
{
    RawPicture p;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return p;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return RawPicture(); // the file stays open: a damaged picture ends the test anyway
    }
    png_init_io(png, f);
    png_read_png(png, info, PNG_TRANSFORM_EXPAND, nullptr);
    p.width = static_cast<int>(png_get_image_width(png, info));
    p.height = static_cast<int>(png_get_image_height(png, info));
    p.channels = png_get_channels(png, info);
    p.depth = png_get_bit_depth(png, info);
    int intent = 0;
    p.srgbChunk = png_get_sRGB(png, info, &intent) != 0;
    png_bytepp rows = png_get_rows(png, info);
    p.samples.resize(static_cast<std::size_t>(p.width) * p.height * p.channels);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            for (int c = 0; c < p.channels; ++c) {
                const int to = p.channels >= 3 && c < 3 ? 2 - c : c;
                const std::size_t i = static_cast<std::size_t>(x) * p.channels + c;
                p.At(x, y, to) =
                    p.depth == 16 ? static_cast<std::uint16_t>(rows[y][2 * i] << 8 | rows[y][2 * i + 1]) : rows[y][i];
            }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return p;
}

RawPicture ReadJpeg(const std::string& path)
{
    RawPicture p;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return p;
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, f);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    p.width = static_cast<int>(info.output_width);
    p.height = static_cast<int>(info.output_height);
    std::vector<unsigned char> row(static_cast<std::size_t>(p.width) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&info, &r, 1);
        p.samples.insert(p.samples.end(), row.begin(), row.end());
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(f);
    return p;
}

RawPicture ReadWebp(const std::string& path)
{
    RawPicture p;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return p;
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK)
        return p;
    int w = 0, h = 0;
    uint8_t* decoded = WebPDecodeBGRA(bytes.data(), bytes.size(), &w, &h);
    if (!decoded)
        return p;
    p.width = w;
    p.height = h;
    p.channels = features.has_alpha ? 4 : 3;
    for (int i = 0; i < w * h; ++i)
        for (int c = 0; c < p.channels; ++c)
            p.samples.push_back(decoded[4 * i + c]);
    WebPFree(decoded);
    return p;
}

namespace {

std::vector<unsigned char> MakeProfile(cmsCIExyY white, cmsCIExyYTRIPLE primaries, cmsToneCurve* curve)
{
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    std::vector<unsigned char> bytes;
    cmsUInt32Number size = 0;
    if (profile && cmsSaveProfileToMem(profile, nullptr, &size)) {
        bytes.resize(size);
        cmsSaveProfileToMem(profile, bytes.data(), &size);
    }
    if (profile)
        cmsCloseProfile(profile);
    return bytes;
}

} // namespace

std::vector<unsigned char> DisplayP3Profile()
{
    const cmsFloat64Number srgbCurve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    return MakeProfile({0.3127, 0.3290, 1.0}, {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}},
                       cmsBuildParametricToneCurve(nullptr, 4, srgbCurve));
}

std::vector<unsigned char> WideGamutProfile()
{
    return MakeProfile({0.3457, 0.3585, 1.0}, {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}},
                       cmsBuildGamma(nullptr, 1.8));
}

std::vector<unsigned char> AdobeRgbProfile()
{
    return MakeProfile({0.3127, 0.3290, 1.0}, {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}},
                       cmsBuildGamma(nullptr, 563.0 / 256.0));
}

std::vector<unsigned char> SrgbPrimariesGamma22Profile()
{
    return MakeProfile({0.3127, 0.3290, 1.0}, {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}},
                       cmsBuildGamma(nullptr, 2.2));
}

std::vector<unsigned char> LittleCmsSrgbProfile()
{
    std::vector<unsigned char> bytes;
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    if (profile && cmsSaveProfileToMem(profile, nullptr, &size)) {
        bytes.resize(size);
        cmsSaveProfileToMem(profile, bytes.data(), &size);
    }
    if (profile)
        cmsCloseProfile(profile);
    return bytes;
}

RawPicture ConvertFromSrgb(const RawPicture& srgb, const std::vector<unsigned char>& profile)
{
    RawPicture out = srgb;
    cmsHPROFILE from = cmsCreate_sRGBProfile();
    cmsHPROFILE to = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    cmsHTRANSFORM t = cmsCreateTransform(from, TYPE_BGR_16, to, TYPE_BGR_16, INTENT_RELATIVE_COLORIMETRIC, 0);
    std::vector<std::uint16_t> in(srgb.samples.size()), conv(srgb.samples.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<std::uint16_t>(srgb.samples[i] * 257);
    cmsDoTransform(t, in.data(), conv.data(), static_cast<cmsUInt32Number>(in.size() / 3));
    for (std::size_t i = 0; i < conv.size(); ++i)
        out.samples[i] = static_cast<std::uint16_t>((conv[i] * 255u + 32767u) / 65535u);
    cmsDeleteTransform(t);
    cmsCloseProfile(from);
    cmsCloseProfile(to);
    return out;
}

double MeanSaturation(const RawPicture& p)
{
    double sum = 0;
    const std::size_t pixels = static_cast<std::size_t>(p.width) * p.height;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint16_t* v = &p.samples[i * p.channels];
        const int hi = std::max({v[0], v[1], v[2]}), lo = std::min({v[0], v[1], v[2]});
        sum += hi == 0 ? 0.0 : 255.0 * (hi - lo) / hi;
    }
    return pixels ? sum / pixels : 0.0;
}

} // namespace QuorvantTest
