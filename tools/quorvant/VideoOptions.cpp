#include "VideoOptions.h"

#include <cerrno>
#include <cstdlib>

namespace quorvant {

const char* VideoUsageText()
{
    return "Usage: quorvant video IN OUT [--look FILE] [--set NAME=VALUE]... [--force]\n"
           "                            [--iterations N] [--crf N] [--codec NAME]\n"
           "Abstract every frame of a video with one look.\n"
           "\n"
           "IN is decoded with ffmpeg, each frame goes through the engine, and OUT is\n"
           "encoded at the same size, frame rate, frame count and duration, with the audio\n"
           "streams copied unchanged. The container follows OUT's extension: .mp4, .mkv,\n"
           ".mov (H.264 by default), .webm (VP9) or .gif (no sound). OUT is written under a\n"
           "temporary name beside it and appears only once it is complete.\n"
           "\n"
           "Options:\n"
           "      --look FILE       apply a saved look (parameter file)\n"
           "      --set NAME=VALUE  set one parameter; repeatable, applied after --look; a\n"
           "                        value outside its range is refused\n"
           "      --force           let --set values outside their ranges through\n"
           "      --iterations N    run N further bilateral smoothing iterations\n"
           "      --crf N           quality of the video codec, 0 to 63: lower is better and\n"
           "                        larger (default 18 for H.264 and H.265, 31 for VP9 and AV1)\n"
           "      --codec NAME      an ffmpeg video encoder instead of the default, for\n"
           "                        example libx265, libvpx-vp9 or ffv1 (lossless)\n"
           "  -v, --verbose         pass the engine's diagnostic lines through to stdout\n"
           "  -h, --help            show this help and exit\n"
           "\n"
           "Needs ffmpeg and ffprobe on PATH (Debian package ffmpeg). A progress line is\n"
           "shown when standard error is a terminal. Exit status: 0 when OUT was written,\n"
           "1 when it was not, 2 for a usage error, 130 when interrupted with Ctrl-C.\n";
}

namespace {

bool ParseNumber(const std::string& text, unsigned long limit, unsigned long& value)
{
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtoul(text.c_str(), &end, 10);
    return !errno && !*end && value <= limit;
}

} // namespace

bool ParseVideoOptions(int argc, char** argv, VideoOptions& o, std::string& error)
{
    std::vector<std::string> positional;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnd = true;
            continue;
        }
        std::string value;
        bool inlineValue = false;
        if (arg.compare(0, 2, "--") == 0) {
            const std::size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg.resize(eq);
                inlineValue = true;
            }
        }
        auto takeValue = [&]() -> bool {
            if (inlineValue)
                return true;
            if (i + 1 >= argc) {
                error = "option " + arg + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        if (arg == "-h" || arg == "--help") {
            o.help = true;
        } else if (arg == "-v" || arg == "--verbose") {
            o.verbose = true;
        } else if (arg == "--look") {
            if (!takeValue())
                return false;
            o.look = value;
        } else if (arg == "--set") {
            if (!takeValue())
                return false;
            const std::size_t eq = value.find('=');
            if (eq == std::string::npos || eq == 0) {
                error = "--set needs NAME=VALUE, got '" + value + "'";
                return false;
            }
            o.sets.emplace_back(value.substr(0, eq), value.substr(eq + 1));
        } else if (arg == "--force") {
            o.force = true;
        } else if (arg == "--iterations") {
            if (!takeValue())
                return false;
            unsigned long n = 0;
            if (!ParseNumber(value, 4294967295ul, n)) {
                error = "--iterations needs a whole number, 0 or more, got '" + value + "'";
                return false;
            }
            o.iterations = static_cast<unsigned>(n);
        } else if (arg == "--crf") {
            if (!takeValue())
                return false;
            unsigned long n = 0;
            if (!ParseNumber(value, 63, n)) {
                error = "--crf needs a number from 0 to 63, got '" + value + "'";
                return false;
            }
            o.crf = static_cast<int>(n);
        } else if (arg == "--codec") {
            if (!takeValue())
                return false;
            if (value.empty() || value.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_-") != std::string::npos) {
                error = "--codec needs an ffmpeg encoder name such as libx264, got '" + value + "'";
                return false;
            }
            o.codec = value;
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    if (o.help)
        return true;
    if (positional.size() != 2) {
        error = positional.size() < 2 ? "video needs an input and an output: quorvant video IN OUT"
                                      : "video takes one input and one output, got " +
                                            std::to_string(positional.size()) + " names";
        return false;
    }
    o.input = positional[0];
    o.output = positional[1];
    return true;
}

} // namespace quorvant
