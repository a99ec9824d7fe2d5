#include "VideoOptions.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <utility>

#include "OptionParser.h"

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

// Seconds as a plain decimal number ("12", "1.5"), 0 or more and below a year.
bool ParseSeconds(const std::string& text, double& seconds)
{
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos || text == ".")
        return false;
    char* end = nullptr;
    seconds = std::strtod(text.c_str(), &end);
    return !*end && std::isfinite(seconds) && seconds >= 0 && seconds < 3.2e7;
}

// A number option: a whole number from low to limit, else message.
OptionRule NumberOption(std::string name, unsigned long low, unsigned long limit, const std::string& message,
                        const std::function<void(unsigned long)>& store)
{
    return {std::move(name), "", OptionValue::Required, [=](const std::string& value, bool, std::string& error) {
                unsigned long n = 0;
                if (!ParseWholeNumber(value, limit, n) || n < low) {
                    error = message + ", got '" + value + "'";
                    return false;
                }
                store(n);
                return true;
            }};
}

} // namespace

bool ParseVideoOptions(int argc, char** argv, VideoOptions& o, std::string& error)
{
    const std::vector<OptionRule> table = {
        HelpOption(o.help),
        VerboseOption(o.verbose),
        LookOption(o.look),
        FlagOption("--list-looks", "", o.listLooks),
        ForceOption(o.force),
        SetOption(o.sets),
        IterationsOption(o.iterations),
        {"--start", "", OptionValue::Required,
         [&o](const std::string& value, bool, std::string& error) {
             if (!ParseSeconds(value, o.start)) {
                 error = "--start needs a time in seconds, 0 or more, such as 12 or 1.5, got '" + value + "'";
                 return false;
             }
             return true;
         }},
        {"--duration", "", OptionValue::Required,
         [&o](const std::string& value, bool, std::string& error) {
             if (!ParseSeconds(value, o.duration) || o.duration <= 0) {
                 error = "--duration needs a time in seconds above 0, such as 10 or 2.5, got '" + value + "'";
                 return false;
             }
             return true;
         }},
        NumberOption("--frames", 1, 1ul << 40, "--frames needs a whole number of frames, 1 or more",
                     [&o](unsigned long n) { o.frames = static_cast<long long>(n); }),
        ResizeOption(o.resize),
        ScaleLookOption(o.scaleLook, o.scaleReference),
        NumberOption("--crf", 0, 63, "--crf needs a number from 0 to 63",
                     [&o](unsigned long n) { o.crf = static_cast<int>(n); }),
        {"--codec", "", OptionValue::Required,
         [&o](const std::string& value, bool, std::string& error) {
             if (value.empty() ||
                 value.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_-") != std::string::npos) {
                 error = "--codec needs an ffmpeg encoder name such as libx264, got '" + value + "'";
                 return false;
             }
             o.codec = value;
             return true;
         }},
        ValueOption("--format", "", o.format),
        NumberOption("--engines", 1, 64, "--engines needs a number of engines from 1 to 64",
                     [&o](unsigned long n) { o.engines = static_cast<unsigned>(n); }),
        FlagOption("--gif-fast", "", o.gifFast),
    };
    std::vector<std::string> positional;
    if (!ParseCommandLine(argc, argv, table, positional, error))
        return false;
    if (o.help || o.listLooks)
        return true;
    if (positional.size() != 2) {
        error = positional.size() < 2
                    ? "video needs an input and an output: quorvant video IN OUT"
                    : "video takes one input and one output, got " + std::to_string(positional.size()) + " names";
        return false;
    }
    o.input = positional[0];
    o.output = positional[1];
    return true;
}

} // namespace quorvant
