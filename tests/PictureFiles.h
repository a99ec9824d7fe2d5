#pragma once
// Picture files that the command tests make and inspect themselves, written
// and read with the format libraries directly (not through the command's own
// code): JPEGs with an EXIF orientation or an ICC profile, PNGs with alpha,
// 16 bits or an ICC profile, and wide-gamut profiles made with Little CMS.
#include <cstdint>
#include <string>
#include <vector>

namespace QuorvantTest {

// Packed pixels: channels 1 to 4 in blue, green, red(, alpha) order, 8 or 16 bits.
struct RawPicture {
    int width = 0, height = 0, channels = 3, depth = 8;
    std::vector<std::uint16_t> samples; // one per channel per pixel, 8-bit values stay below 256
    bool srgbChunk = false;             // PNG: an sRGB chunk was present
    std::uint16_t& At(int x, int y, int c) { return samples[(static_cast<std::size_t>(y) * width + x) * channels + c]; }
    std::uint16_t At(int x, int y, int c) const
    {
        return samples[(static_cast<std::size_t>(y) * width + x) * channels + c];
    }
};

// A colourful test photo: saturated blocks over smooth ramps, blue first.
RawPicture ColourfulPicture(int width, int height);

// PNG of 1 to 4 channels at 8 or 16 bits, with an iCCP profile when given.
void WritePng(const std::string& path, const RawPicture& picture, const std::vector<unsigned char>& icc = {});
// JPEG (3 channels) at quality 95 with an EXIF orientation (0: no EXIF block) and an ICC profile when given.
void WriteJpeg(const std::string& path, const RawPicture& picture, int orientation,
               const std::vector<unsigned char>& icc = {});
// Reads a PNG (any colour type, 8 or 16 bits) as it is stored; width 0 when it cannot.
RawPicture ReadPng(const std::string& path);
// Decodes a JPEG or a WebP into 3 (or, WebP with alpha, 4) channels of 8 bits; width 0 when it cannot.
RawPicture ReadJpeg(const std::string& path);
RawPicture ReadWebp(const std::string& path);

// ICC profiles: Display P3 (sRGB curve) and ProPhoto-like primaries with gamma 1.8.
std::vector<unsigned char> DisplayP3Profile();
std::vector<unsigned char> WideGamutProfile();
// Adobe RGB (1998) primaries with its gamma of 563/256; sRGB's primaries with
// a plain gamma 2.2 curve (close to sRGB, yet moving darks by several levels);
// Little CMS's own sRGB profile.
std::vector<unsigned char> AdobeRgbProfile();
std::vector<unsigned char> SrgbPrimariesGamma22Profile();
std::vector<unsigned char> LittleCmsSrgbProfile();
// The pixels of an sRGB picture as they are stored in the given profile (relative colorimetric).
RawPicture ConvertFromSrgb(const RawPicture& srgb, const std::vector<unsigned char>& profile);

// The mean HSV saturation (0 to 255) of a colour picture's pixels.
double MeanSaturation(const RawPicture& picture);

} // namespace QuorvantTest
