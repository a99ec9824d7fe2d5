#include "PictureOptions.h"

#include <cstdlib>

#include "PictureEncode.h"
#include "PictureFormats.h"

namespace quorvant {

namespace {

// A help entry: the option in the first 24 columns, its text filled to 80.
std::string HelpEntry(const std::string& option, const std::string& text)
{
    const std::string indent(24, ' ');
    std::string out, line = option + std::string(option.size() < 24 ? 24 - option.size() : 1, ' ');
    bool first = true;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string word = text.substr(at, end - at);
        at = end + 1;
        if (!first && line.size() + 1 + word.size() > 80) {
            out += line + "\n";
            line = indent + word;
        } else {
            line += (first ? "" : " ") + word;
        }
        first = false;
    }
    return out + line + "\n";
}

} // namespace

std::string PictureUsageText()
{
    return HelpEntry("      --format FORMAT", "write " + PictureFormatList()) +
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
                             error = "--format: unknown format '" + value + "' (use " + PictureFormatList() + ")";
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
