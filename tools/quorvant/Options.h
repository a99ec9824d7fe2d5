#pragma once
// The command line of quorvant.
#include <string>
#include <utility>
#include <vector>

#include "PictureOptions.h"

namespace quorvant {

struct StageChoice {
    std::string stage;
    unsigned index = 0;
};

struct Options {
    std::vector<std::string> inputs;
    std::string output;       // -o
    std::string outputDir;    // -d
    std::string look;         // --look
    std::vector<std::pair<std::string, std::string>> sets; // --set NAME=VALUE, in order
    unsigned iterations = 0;  // --iterations
    std::string saveLook;     // --save-look
    bool hasStage = false;
    StageChoice stage;        // --stage
    bool list = false;
    bool verbose = false;
    bool help = false;
    bool version = false;
    PictureOptions picture;   // formats, depth, quality, orientation, --no-clobber
};

// Parses argv; false with a message in error for a usage error.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

const char* UsageText();

} // namespace quorvant
