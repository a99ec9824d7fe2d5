#pragma once
// The options of the command that concern picture files: orientation, output
// format, depth and quality, metadata, damaged inputs, and keeping existing
// outputs.
#include <string>
#include <vector>

#include "OptionParser.h"

namespace quorvant {

struct PictureOptions {
    bool autoOrient = true; // --no-auto-orient clears it
    std::string format;     // --format, in its usual spelling; empty: by the output's extension, else png
    int quality = 0;        // -q N, 1 to 100; 0: the format's default
    bool noClobber = false; // -n, --no-clobber
    int depth = 8;          // --depth 8|16
    bool strip = false;     // --strip: outputs without the input's metadata
    bool lenient = false;   // --lenient: read pictures a decoder warned about
};

// Adds these options to a command's table.
void AddPictureOptions(std::vector<OptionRule>& table, PictureOptions& options);

// The help lines of these options, and the paragraph on what happens to pictures.
std::string PictureUsageText();
const char* PictureNotesText();

} // namespace quorvant
