#include "VideoOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "LookScaling.h"

namespace quorvant {

const char* VideoUsageText()
{
    return "Usage: quorvant video IN OUT [--look FILE|NAME] [--set NAME=VALUE]... [--force]\n"
           "                            [--iterations N] [--start SECONDS] [--duration SECONDS]\n"
           "                            [--frames N] [--resize N|P%] [--scale-look[=EDGE]]\n"
           "                            [--crf N] [--codec NAME] [--format NAME] [--gif-fast]\n"
           "                            [--engines N]\n"
           "Abstract every frame of a video with one look.\n"
           "\n"
           "IN is decoded with ffmpeg, each frame goes through the engine, and OUT is\n"
           "encoded at the same size, frame rate, frame count and duration, with the audio\n"
           "streams copied unchanged and the colour tags (range, matrix, primaries,\n"
           "transfer) kept; inputs of more than 8 bits a sample stay so where the codec\n"
           "allows. The container follows OUT's extension: .mp4, .mkv, .mov, .avi, .nut\n"
           "(H.264 by default), .webm (VP9) or .gif (no sound). OUT is written under a\n"
           "temporary name beside it and appears only once it is complete.\n"
           "\n"
           "IN may be - for standard input (any container ffmpeg reads from a pipe) and\n"
           "OUT - for standard output, with --format mkv, nut or mp4 (fragmented).\n"
           "\n"
           "Options:\n"
           "      --look FILE       apply a saved look (parameter file)\n"
           "      --look NAME       a shipped look by name (comic, watercolour, edges ...)\n"
           "      --list-looks      list the shipped looks, then exit\n"
           "      --set NAME=VALUE  set one parameter; repeatable, applied after --look; a\n"
           "                        value outside its range is refused\n"
           "      --iterations N    run N further bilateral smoothing iterations\n"
           "      --force           let --set values outside their ranges through\n"
           "      --start SECONDS   begin that far into IN (the audio is cut to match)\n"
           "      --duration SECONDS\n"
           "                        take at most that much of IN\n"
           "      --frames N        take at most N frames\n"
           "      --resize N|P%     scale the frames first: long edge N pixels, or P percent\n"
           "      --scale-look[=EDGE]\n"
           "                        scale the look's sizes in pixels (sigmas, warp) by the\n"
           "                        frames' long edge against EDGE (default 1000), the size\n"
           "                        the look was tuned at\n"
           "      --crf N           quality of the video codec, 0 to 63: lower is better and\n"
           "                        larger (default 18 for H.264 and H.265, 31 for VP9 and AV1)\n"
           "      --codec NAME      an ffmpeg video encoder instead of the default, for\n"
           "                        example libx265, libvpx-vp9 or ffv1 (lossless)\n"
           "      --format NAME     the container instead of OUT's extension: mp4, mkv, mov,\n"
           "                        avi, nut, webm or gif\n"
           "      --gif-fast        a GIF with ordered dithering instead of error diffusion,\n"
           "                        encoded in parts side by side: several times faster, a\n"
           "                        little coarser, larger where the picture stands still\n"
           "      --engines N       abstract N frames side by side, each in an engine of its\n"
           "                        own (default: a quarter of the cores, 1 to 4); the output\n"
           "                        is the same for any N\n"
           "  -v, --verbose         pass the engine's diagnostic lines through to stdout\n"
           "  -h, --help            show this help and exit\n"
           "\n"
           "Values given with --set must lie within the ranges 'quorvant --list' shows\n"
           "(exit 2 otherwise, unless --force); values of a look file outside them are used\n"
           "with a warning. A GIF's palette is made once from a few frames spread over the\n"
           "clip (from the first frame when IN is a pipe).\n"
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

// Seconds as a plain decimal number ("12", "1.5"), 0 or more and below a year.
bool ParseSeconds(const std::string& text, double& seconds)
{
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos || text == ".")
        return false;
    char* end = nullptr;
    seconds = std::strtod(text.c_str(), &end);
    return !*end && std::isfinite(seconds) && seconds >= 0 && seconds < 3.2e7;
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
        auto noValue = [&]() -> bool {
            if (inlineValue) {
                error = "option " + arg + " takes no value";
                return false;
            }
            return true;
        };
        if (arg == "-h" || arg == "--help") {
            if (!noValue())
                return false;
            o.help = true;
        } else if (arg == "-v" || arg == "--verbose") {
            if (!noValue())
                return false;
            o.verbose = true;
        } else if (arg == "--look") {
            if (!takeValue())
                return false;
            o.look = value;
        } else if (arg == "--list-looks") {
            if (!noValue())
                return false;
            o.listLooks = true;
        } else if (arg == "--force") {
            if (!noValue())
                return false;
            o.force = true;
        } else if (arg == "--set") {
            if (!takeValue())
                return false;
            const std::size_t eq = value.find('=');
            if (eq == std::string::npos || eq == 0) {
                error = "--set needs NAME=VALUE, got '" + value + "'";
                return false;
            }
            o.sets.emplace_back(value.substr(0, eq), value.substr(eq + 1));
        } else if (arg == "--iterations") {
            if (!takeValue())
                return false;
            unsigned long n = 0;
            if (!ParseNumber(value, 4294967295ul, n)) {
                error = "--iterations needs a whole number, 0 or more, got '" + value + "'";
                return false;
            }
            o.iterations = static_cast<unsigned>(n);
        } else if (arg == "--start") {
            if (!takeValue())
                return false;
            if (!ParseSeconds(value, o.start)) {
                error = "--start needs a time in seconds, 0 or more, such as 12 or 1.5, got '" + value + "'";
                return false;
            }
        } else if (arg == "--duration") {
            if (!takeValue())
                return false;
            if (!ParseSeconds(value, o.duration) || o.duration <= 0) {
                error = "--duration needs a time in seconds above 0, such as 10 or 2.5, got '" + value + "'";
                return false;
            }
        } else if (arg == "--frames") {
            if (!takeValue())
                return false;
            unsigned long n = 0;
            if (!ParseNumber(value, 1ul << 40, n) || n == 0) {
                error = "--frames needs a whole number of frames, 1 or more, got '" + value + "'";
                return false;
            }
            o.frames = static_cast<long long>(n);
        } else if (arg == "--resize") {
            if (!takeValue() || !ParseResize(value, o.resize, error))
                return false;
        } else if (arg == "--scale-look") {
            o.scaleLook = true;
            o.scaleReference = kLookReferenceEdge;
            unsigned long edge = 0;
            if (inlineValue) {
                if (!ParseNumber(value, 4294967295ul, edge) || edge == 0) {
                    error = "--scale-look=EDGE needs the long edge in pixels the look was tuned at, got '" + value +
                            "'";
                    return false;
                }
                o.scaleReference = static_cast<unsigned>(edge);
            }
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
        } else if (arg == "--format") {
            if (!takeValue())
                return false;
            o.format = value;
        } else if (arg == "--engines") {
            if (!takeValue())
                return false;
            unsigned long n = 0;
            if (!ParseNumber(value, 64, n) || n == 0) {
                error = "--engines needs a number of engines from 1 to 64, got '" + value + "'";
                return false;
            }
            o.engines = static_cast<unsigned>(n);
        } else if (arg == "--gif-fast") {
            if (!noValue())
                return false;
            o.gifFast = true;
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    if (o.help || o.listLooks)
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
