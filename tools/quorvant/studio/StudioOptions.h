#pragma once
// The command line of `quorvant studio`.
#include <string>

namespace quorvant {

struct StudioOptions {
    std::string photo;              // absent: the bundled sample
    std::string look;               // --look
    unsigned port = 0;              // --port; 0: any free port
    bool open = true;               // false with --no-open
    double previewMegapixels = 1.5; // --preview-limit; 0: never scale
    bool verbose = false;           // -v: engine diagnostics on standard output
    bool help = false;
};

// Parses the arguments after "studio"; false with a message in error.
bool ParseStudioOptions(int argc, char** argv, StudioOptions& options, std::string& error);

const char* StudioUsageText();

} // namespace quorvant
