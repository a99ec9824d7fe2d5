#pragma once
// The options of the command that concern picture files: orientation, output
// format, depth and quality, metadata, damaged inputs, and keeping existing
// outputs.
#include <functional>
#include <string>

namespace quorvant {

struct PictureOptions {
    bool autoOrient = true;  // --no-auto-orient clears it
    std::string format;      // --format, in its usual spelling; empty: by the output's extension, else png
    int quality = 0;         // -q N, 1 to 100; 0: the format's default
    bool noClobber = false;  // -n, --no-clobber
    int depth = 8;           // --depth 8|16
    bool strip = false;      // --strip: outputs without the input's metadata
    bool lenient = false;    // --lenient: read pictures a decoder warned about
};

// Handles one option of these: 1 when name is one of them (its value taken
// with takeValue), 0 when it is not, -1 for a usage error (error says why).
int ParsePictureOption(const std::string& name, const std::function<bool(std::string&)>& takeValue,
                       const std::function<bool()>& noValue, PictureOptions& options, std::string& error);

// The help lines of these options, and the paragraph on what happens to pictures.
const char* PictureUsageText();
const char* PictureNotesText();

} // namespace quorvant
