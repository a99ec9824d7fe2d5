#pragma once
// The command line of `quorvant video`.
#include <string>
#include <utility>
#include <vector>

#include "PictureResize.h"

namespace quorvant {

struct VideoOptions {
    std::string input;                                     // a file, or "-" for standard input
    std::string output;                                    // a file, or "-" for standard output
    std::string look;                                      // --look FILE or NAME
    std::vector<std::pair<std::string, std::string>> sets; // --set NAME=VALUE, in order
    bool force = false;                                    // --force: --set values outside their ranges too
    unsigned iterations = 0;                               // --iterations
    bool listLooks = false;                                // --list-looks
    int crf = -1;                                          // --crf; -1: the codec's default here
    std::string codec;                                     // --codec; empty: the container's default
    std::string format;                                    // --format; empty: OUT's extension
    double start = 0;                                      // --start SECONDS
    double duration = -1;                                  // --duration SECONDS; -1: to the end
    long long frames = -1;                                 // --frames N; -1: all
    ResizeRequest resize;                                  // --resize N|P%
    bool scaleLook = false;                                // --scale-look[=EDGE]
    unsigned scaleReference = 0;                           // EDGE
    bool gifFast = false;                                  // --gif-fast
    unsigned engines = 0;                                  // --engines N; 0: as many as help
    bool verbose = false;
    bool help = false;
};

// Parses the arguments after "video"; false with a message in error.
bool ParseVideoOptions(int argc, char** argv, VideoOptions& options, std::string& error);

const char* VideoUsageText();

} // namespace quorvant
