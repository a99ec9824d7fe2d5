#pragma once
// The command line of quorvant.
#include <string>
#include <utility>
#include <vector>

#include "PictureResize.h"
#include "PictureOptions.h"

namespace quorvant {

struct StageChoice {
    std::string stage;
    unsigned index = 0;
};

struct Options {
    std::vector<std::string> inputs;
    std::string output;                                    // -o
    std::string outputDir;                                 // -d
    std::string look;                                      // --look
    std::vector<std::pair<std::string, std::string>> sets; // --set NAME=VALUE, in order
    unsigned iterations = 0;                               // --iterations
    std::string saveLook;                                  // --save-look
    bool hasStage = false;
    StageChoice stage; // --stage
    bool list = false;
    bool verbose = false;
    bool help = false;
    bool version = false;
    // Sizes, values and looks.
    ResizeRequest resize;        // --resize N or P%
    bool scaleLook = false;      // --scale-look[=EDGE]
    unsigned scaleReference = 0; // EDGE, the long edge the look was tuned at
    bool force = false;          // --force: values outside their ranges too
    bool helpParameters = false; // --help-parameters
    bool listLooks = false;      // --list-looks
    bool listStages = false;     // --list-stages
    PictureOptions picture;      // formats, depth, quality, orientation, --no-clobber
};

// Parses argv; false with a message in error for a usage error.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

// The command's help; stages are the engine's stage names in flow order
// (empty when its library could not be loaded).
std::string UsageText(const std::vector<std::string>& stages);

} // namespace quorvant
