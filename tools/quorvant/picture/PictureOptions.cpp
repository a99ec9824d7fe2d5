#include "PictureOptions.h"

#include <cstdlib>

#include "PictureEncode.h"

namespace quorvant {

const char* PictureUsageText()
{
    return "      --format FORMAT   write png, jpg, tif, webp, avif, jxl, bmp, ppm, pgm ...\n"
           "                        (for -d, the default names and -o -; default png)\n"
           "  -q N                  quality of JPEG, WebP, AVIF, HEIC and JPEG XL outputs,\n"
           "                        1 to 100 (default 99 for JPEG, 90 for the others; 100\n"
           "                        makes WebP, AVIF, HEIC and JPEG XL lossless)\n"
           "      --depth 8|16      bits a sample of PNG and TIFF outputs (default 8)\n"
           "  -n, --no-clobber      keep outputs that exist already (skipped, exit 0)\n"
           "      --no-auto-orient  keep the stored order of the rows instead of turning\n"
           "                        the picture upright by its EXIF orientation\n"
           "  -, -o -               '-' as INPUT reads standard input (needs -o), '-o -'\n"
           "                        writes standard output\n";
}

const char* PictureNotesText()
{
    return "Pictures are turned upright by their EXIF orientation, embedded colour\n"
           "profiles are converted to sRGB and outputs are tagged sRGB; the alpha of an\n"
           "input is kept by PNG, TIFF, WebP, GIF, AVIF, HEIC and JPEG XL outputs, and\n"
           "its metadata (EXIF without the orientation, XMP, IPTC) by all of them but\n"
           "GIF, PNM, BMP, TGA, PCX and SGI unless --strip is given.\n"
           "\n";
}

void AddPictureOptions(std::vector<OptionRule>& table, PictureOptions& o)
{
    table.push_back(FlagOption("--no-auto-orient", "", o.autoOrient, false));
    table.push_back(FlagOption("--strip", "", o.strip));
    table.push_back(FlagOption("--lenient", "", o.lenient));
    table.push_back(FlagOption("--no-clobber", "-n", o.noClobber));
    table.push_back({"--format", "", OptionValue::Required, [&o](const std::string& value, bool, std::string& error) {
                         o.format = FormatFromName(value);
                         if (o.format.empty()) {
                             error = "--format: unknown format '" + value +
                                     "' (use png, jpg, tif, webp, avif, jxl, bmp, tga, ppm, pgm ...)";
                             return false;
                         }
                         return true;
                     }});
    table.push_back({"", "-q", OptionValue::Required, [&o](const std::string& value, bool, std::string& error) {
                         char* end = nullptr;
                         const long q = std::strtol(value.c_str(), &end, 10);
                         if (value.empty() || *end || q < 1 || q > 100) {
                             error = "-q needs a quality from 1 to 100, got '" + value + "'";
                             return false;
                         }
                         o.quality = static_cast<int>(q);
                         return true;
                     }});
    table.push_back({"--depth", "", OptionValue::Required, [&o](const std::string& value, bool, std::string& error) {
                         if (value != "8" && value != "16") {
                             error = "--depth needs 8 or 16, got '" + value + "'";
                             return false;
                         }
                         o.depth = value == "16" ? 16 : 8;
                         return true;
                     }});
}

} // namespace quorvant
