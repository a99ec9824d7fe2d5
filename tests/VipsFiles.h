#pragma once
// Picture files the format tests make and inspect with libvips itself (not
// through the hosts' picture layer): every input format the command reads,
// with alpha, 16 bits, grey or a palette, EXIF orientation, an ICC profile
// and camera metadata; and what a file holds once read back.
#include <string>
#include <vector>

#include "PictureFiles.h"

namespace QuorvantTest {

// What a test picture is made of. The picture is red (220, 40, 40) on its
// left half and blue (40, 60, 220) on its right half.
struct VipsPictureRecipe {
    int width = 120, height = 80;
    bool wide = false;              // 16 bits a sample
    bool alpha = false;             // an alpha band: opaque on the left, 128 (or 32896) on the right
    bool grey = false;              // one grey band (the halves differ in lightness)
    int orientation = 0;            // EXIF orientation, 0 for none
    std::string make, model;        // EXIF Make and Model, empty for none
    std::string xmp;                // an XMP packet, empty for none
    std::vector<unsigned char> icc; // an ICC profile the pixels are converted to and tagged with
    bool tagProfile = true;         // false: the converted pixels without the profile
    std::string saveOptions;        // libvips save options, "[palette]", "[Q=90]" ...
};

// Writes the picture in the format of the path's extension; false with the
// reason (libvips' error) in why.
bool WriteVipsPicture(const std::string& path, const VipsPictureRecipe& recipe, std::string& why);

// A file as libvips reads it.
struct VipsReadBack {
    bool read = false;
    std::string why; // why it could not be read
    int width = 0, height = 0, bands = 0;
    bool wide = false; // 16 bits a sample
    bool iccProfile = false;
    int orientation = 1; // the EXIF orientation (1 when none)
    std::string make, model;
    std::string exifColourSpace; // "1" for sRGB, "65535" for uncalibrated, empty when none
    bool xmp = false;
    std::string loader; // libvips' loader, "jpegload", "pngload" ...
    // The mean of each band over the left and the right quarter of the
    // picture's middle rows, and over the top and the bottom quarter of its
    // middle columns, scaled to 0 to 255.
    std::vector<double> left, right, top, bottom;
};

VipsReadBack ReadWithVips(const std::string& path);

// The samples a file stores, as libvips decodes them with no colour
// conversion, blue first as RawPicture holds them; width 0 and the reason in
// why when it cannot be read.
RawPicture ReadStoredSamples(const std::string& path, std::string& why);

// libvips' own sRGB profile.
std::vector<unsigned char> VipsSrgbProfile();

} // namespace QuorvantTest
