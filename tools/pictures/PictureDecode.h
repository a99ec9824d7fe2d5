#pragma once
// Reading pictures for every host: a file or standard input ("-") held in
// memory and decoded through libvips (JPEG, PNG, WebP, TIFF, GIF, HEIC, AVIF,
// JPEG XL), or through the engine's checked DevIL load for the formats libvips
// leaves to untrusted loaders (BMP, TGA, PNM). The picture is turned upright
// by its EXIF orientation, its embedded colour profile converted to sRGB, and
// handed over as 8 or 16 bits a sample in blue, green, red order with its
// alpha aside and its metadata kept for the outputs. The pixel limit and the
// memory the machine has are checked before any pixel is decoded; a decoder's
// warning (a premature end, missing data) fails the load unless asked to be
// lenient.
#include <cstdint>
#include <string>
#include <vector>

#include "Picture.h"

namespace quorvant {

struct InputSettings {
    bool autoOrient = true;       // apply the EXIF orientation (--no-auto-orient clears it)
    bool lenient = false;         // accept a picture its decoder warned about (--lenient)
    std::uint64_t pixelLimit = 0; // 0: the engine's limit
};

// What was done to a picture on its way in, for the verbose lines.
struct InputNotes {
    std::string format;  // "PNG", "JPEG", ...
    int orientation = 1; // the EXIF orientation found (1 when none)
    bool profileConverted = false;
    std::string profileProblem; // why an embedded profile was not used (empty when it was, or there was none)
    std::string warning;        // what the decoder warned about, when a lenient load accepted it
};

// The bytes of a file, or of standard input for "-"; false with a reason that
// reads after the input's name.
bool ReadInputBytes(const std::string& input, std::vector<unsigned char>& bytes, std::string& why);

// Decodes the bytes of a picture file into picture (3 colour channels, blue
// first; 8 or 16 bits; alpha when the file has some that is not opaque). False
// with a reason that reads after the input's name ("is truncated: ...").
bool DecodePicture(const std::vector<unsigned char>& bytes, const InputSettings& settings, Picture& picture,
                   InputNotes& notes, std::string& why);

// The file extension (".png", ".jpg", ...) of a picture's format judged from
// its first bytes; empty when no decoder takes it.
std::string PictureExtension(const unsigned char* bytes, std::size_t size);

} // namespace quorvant
