#pragma once
// The command line of `quorvant video`.
#include <string>
#include <utility>
#include <vector>

namespace quorvant {

struct VideoOptions {
    std::string input;
    std::string output;
    std::string look;                                        // --look
    std::vector<std::pair<std::string, std::string>> sets;  // --set NAME=VALUE, in order
    bool force = false;                                      // --force: --set values outside their ranges too
    unsigned iterations = 0;                                 // --iterations
    int crf = -1;                                            // --crf; -1: the codec's default here
    std::string codec;                                       // --codec; empty: the container's default
    bool verbose = false;
    bool help = false;
};

// Parses the arguments after "video"; false with a message in error.
bool ParseVideoOptions(int argc, char** argv, VideoOptions& options, std::string& error);

const char* VideoUsageText();

} // namespace quorvant
