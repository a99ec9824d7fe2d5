#pragma once
// Reading the command's input pictures: a file or standard input ("-"), held
// in memory, its header checked as the engine checks it, decoded through
// DevIL at the depth the file has (16 bits for 16-bit PNG and TIFF), its
// embedded colour profile converted to sRGB and its EXIF orientation applied,
// so that the engine receives upright sRGB pixels. Alpha is kept aside.
#include <string>
#include <vector>

#include "Picture.h"

namespace quorvant {

struct InputSettings {
    bool autoOrient = true; // apply the EXIF orientation (--no-auto-orient clears it)
};

// What was done to a picture on its way in, for the verbose lines.
struct InputNotes {
    std::string format;      // "PNG", "JPEG", ...
    int orientation = 1;     // the EXIF orientation found (1 when none)
    bool profileConverted = false;
    std::string profileProblem; // why an embedded profile was not used (empty when it was, or there was none)
};

// The bytes of a file, or of standard input for "-"; false with a reason that
// reads after the input's name.
bool ReadInputBytes(const std::string& input, std::vector<unsigned char>& bytes, std::string& why);

// Decodes the bytes of a picture file into picture (3 colour channels, blue
// first; 8 or 16 bits; alpha when the file has it). False with a reason that
// reads after the input's name ("is truncated: ...", as the engine says it).
bool DecodePicture(const std::vector<unsigned char>& bytes, const InputSettings& settings, Picture& picture,
                   InputNotes& notes, std::string& why);

} // namespace quorvant
