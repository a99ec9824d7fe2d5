#pragma once
// The formats pictures are written in, one row each: every question about an
// output format (its names, what it holds, its quality, its size limit, its
// encoder) is answered from this table, by the writer, the command's
// --list-formats, the completion and the studio's "Save picture".
#include <string>
#include <vector>

namespace quorvant {

// Which encoder writes a format, and with which of its settings.
enum class PictureEncoder { png, jpeg, tiff, webp, gif, avif, heic, jxl, ppm, pgm, devil };

// Grey output: kept as the picture has it, always (PGM) or never (PPM).
enum class GreyOutput { asPicture, always, never };

struct PictureFormatInfo {
    const char* name;                    // as --format and the writer spell it: "jpg"
    std::vector<const char*> extensions; // the names and extensions that stand for it, the usual one first
    const char* title;                   // for people: "JPEG"
    const char* mediaType;               // for downloads: "image/jpeg"
    bool alpha;                          // keeps an alpha channel
    bool wide;                           // keeps 16-bit samples
    bool metadata;                       // keeps EXIF, XMP and IPTC
    bool srgbProfile;                    // a colour picture is tagged with an sRGB profile
    GreyOutput grey;
    int quality;  // the default of --quality, for the formats that take one (0: none)
    int sideMost; // the most pixels a side the encoder writes (0: no limit of its own)
    PictureEncoder encoder;
};

// Every format, in the order the lists show them.
const std::vector<PictureFormatInfo>& PictureFormats();
// The row of a format by its name or one of its extensions (any case); null when none.
const PictureFormatInfo* FindPictureFormat(const std::string& nameOrExtension);
// The formats' names for people, each after before ("." gives extensions):
// "png, jpg, ..., ppm or pgm", in the table's order.
std::string PictureFormatList(const std::string& before = "");
// The table as `quorvant --list-formats` prints it: a line a format, its
// name, tab, extensions by commas, tab, its title, tab, what it keeps.
std::string PictureFormatTable();

} // namespace quorvant
