#include "Options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "LookScaling.h"

namespace quorvant {

namespace {

// "Stages: A, B, ..." wrapped at 80 columns.
std::string StagesParagraph(const std::vector<std::string>& stages)
{
    if (stages.empty())
        return "Stages: quorvant --list-stages lists them, as the engine names them.\n";
    std::string text, line = "Stages:";
    for (std::size_t i = 0; i < stages.size(); ++i) {
        const std::string word = " " + stages[i] + (i + 1 < stages.size() ? "," : ".");
        if (line.size() + word.size() > 80) {
            text += line + "\n";
            line = word.substr(1);
        } else {
            line += word;
        }
    }
    return text + line + "\n";
}

} // namespace

std::string UsageText(const std::vector<std::string>& stages)
{
    return std::string(
           "Usage: quorvant [OPTIONS] [INPUT...]\n"
           "       quorvant studio [PHOTO] [OPTIONS]    tune a look in the browser\n"
           "       quorvant video IN OUT [OPTIONS]      abstract every frame of a video\n"
           "       quorvant help [studio|video]         this help, or a subcommand's\n"
           "Turn photographs into stylised, cartoon-like pictures.\n"
           "\n"
           "Each INPUT is abstracted with the current look and written as a picture of its\n"
           "own; without INPUT the bundled sample photo is used. Outputs go to the current\n"
           "folder as NAME-quorvant.png unless -o or -d says otherwise; the format follows\n"
           "the output's extension (.png, .jpg, .bmp, .tga, .tif, .ppm, ...).\n"
           "\n"
           "Options:\n"
           "  -o FILE               write the picture of a single INPUT to FILE\n"
           "  -d DIR                write the pictures into DIR (created when missing)\n"
           "      --look FILE       apply a saved look (parameter file)\n"
           "      --set NAME=VALUE  set one parameter; repeatable, applied after --look\n"
           "      --iterations N    run N further bilateral smoothing iterations\n"
           "      --save-look FILE  save the look that was used to FILE\n"
           "      --stage NAME[:INDEX]\n"
           "                        write that stage's image instead of the final picture\n"
           "                        (for example DoGProcess:0, the edge lines)\n"
           "      --list            list every parameter with its type, value, range and\n"
           "                        description, then exit\n"
           "      --help-parameters what each parameter does, in plain words, then exit\n"
           "      --look NAME       a shipped look by name (comic, watercolour, edges ...)\n"
           "      --list-looks      list the shipped looks, then exit\n"
           "      --list-stages     list the stages and their images for --stage, then exit\n"
           "      --list-formats    list the output formats for --format, then exit\n"
           "      --resize N|P%     scale each picture first: long edge N pixels, or P percent\n"
           "      --scale-look[=EDGE]\n"
           "                        scale the look's sizes in pixels (sigmas, warp) by the\n"
           "                        picture's long edge against EDGE (default 1000), the\n"
           "                        size the look was tuned at\n"
           "      --force           let --set values outside their ranges through\n") +
           PictureUsageText() +
           std::string(
           "  -v, --verbose         pass the engine's diagnostic lines through to stdout\n"
           "  -h, --help            show this help and exit\n"
           "      --version         show the version and exit\n"
           "\n"
           "Values given with --set must lie within the ranges --list shows (exit 2\n"
           "otherwise, unless --force); values of a look file outside them are used with a\n"
           "warning.\n"
           "\n") +
           StagesParagraph(stages) + "\n" +
           PictureNotesText() +
           std::string(
           "Exit status: 0 when every picture was written, 1 when any failed, 2 for a\n"
           "usage error.\n"
           "\n"
           "Examples:\n"
           "  quorvant photo.jpg -o photo-cartoon.png\n"
           "  quorvant --set QuantLevels=5 --set DoGSigma=3 --save-look bold.xml photo.jpg\n"
           "  quorvant --look bold.xml -d out/ *.jpg\n"
           "  quorvant --stage DoGProcess:0 -o edges.png photo.jpg\n"
           "  quorvant studio photo.jpg\n"
           "  quorvant video --look comic holiday.mp4 holiday-cartoon.mp4\n");
}

namespace {

bool ParseUnsigned(const std::string& text, unsigned& value)
{
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 10);
    if (errno || *end || v > 0xFFFFFFFFul)
        return false;
    value = static_cast<unsigned>(v);
    return true;
}

} // namespace

bool ParseOptions(int argc, char** argv, Options& o, std::string& error)
{
    bool onlyInputs = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (onlyInputs || arg.empty() || arg[0] != '-' || arg == "-") {
            o.inputs.push_back(arg);
            continue;
        }
        // Options that take a value accept "--opt VALUE" and "--opt=VALUE".
        std::string name = arg;
        std::string value;
        bool inlineValue = false;
        if (arg.compare(0, 2, "--") == 0) {
            const std::size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                name = arg.substr(0, eq);
                value = arg.substr(eq + 1);
                inlineValue = true;
            }
        }
        auto takeValue = [&]() -> bool {
            if (inlineValue)
                return true;
            if (i + 1 >= argc) {
                error = "option " + name + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        auto noValue = [&]() -> bool {
            if (inlineValue) {
                error = "option " + name + " takes no value";
                return false;
            }
            return true;
        };

        if (name == "--") {
            onlyInputs = true;
        } else if (name == "-h" || name == "--help") {
            if (!noValue())
                return false;
            o.help = true;
        } else if (name == "--version") {
            if (!noValue())
                return false;
            o.version = true;
        } else if (name == "-v" || name == "--verbose") {
            if (!noValue())
                return false;
            o.verbose = true;
        } else if (name == "--list") {
            if (!noValue())
                return false;
            o.list = true;
        } else if (name == "-o") {
            if (!takeValue())
                return false;
            o.output = value;
        } else if (name == "-d") {
            if (!takeValue())
                return false;
            o.outputDir = value;
        } else if (name == "--look") {
            if (!takeValue())
                return false;
            o.look = value;
        } else if (name == "--save-look") {
            if (!takeValue())
                return false;
            o.saveLook = value;
        } else if (name == "--set") {
            if (!takeValue())
                return false;
            const std::size_t eq = value.find('=');
            if (eq == std::string::npos || eq == 0) {
                error = "--set needs NAME=VALUE, got '" + value + "'";
                return false;
            }
            o.sets.emplace_back(value.substr(0, eq), value.substr(eq + 1));
        } else if (name == "--iterations") {
            if (!takeValue())
                return false;
            if (!ParseUnsigned(value, o.iterations)) {
                error = "--iterations needs a whole number, got '" + value + "'";
                return false;
            }
        } else if (name == "--stage") {
            if (!takeValue())
                return false;
            const std::size_t colon = value.find(':');
            o.stage.stage = value.substr(0, colon);
            o.stage.index = 0;
            if (o.stage.stage.empty() ||
                (colon != std::string::npos && !ParseUnsigned(value.substr(colon + 1), o.stage.index))) {
                error = "--stage needs NAME or NAME:INDEX, got '" + value + "'";
                return false;
            }
            o.hasStage = true;
        } else if (name == "--resize") {
            if (!takeValue() || !ParseResize(value, o.resize, error))
                return false;
        } else if (name == "--scale-look") {
            o.scaleLook = true;
            o.scaleReference = kLookReferenceEdge;
            if (inlineValue && (!ParseUnsigned(value, o.scaleReference) || o.scaleReference == 0)) {
                error = "--scale-look=EDGE needs the long edge in pixels the look was tuned at, got '" + value + "'";
                return false;
            }
        } else if (name == "--force") {
            if (!noValue())
                return false;
            o.force = true;
        } else if (name == "--help-parameters") {
            if (!noValue())
                return false;
            o.helpParameters = true;
        } else if (name == "--list-looks") {
            if (!noValue())
                return false;
            o.listLooks = true;
        } else if (name == "--list-stages") {
            if (!noValue())
                return false;
            o.listStages = true;
        } else if (const int picture = ParsePictureOption(
                       name, [&](std::string& v) { return takeValue() && (v = value, true); }, noValue, o.picture,
                       error);
                   picture != 0) {
            if (picture < 0)
                return false;
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    if (!o.output.empty() && !o.outputDir.empty()) {
        error = "-o and -d cannot be used together";
        return false;
    }
    if (!o.output.empty() && o.inputs.size() > 1) {
        error = "-o names the output of a single input; use -d DIR for several";
        return false;
    }
    return true;
}

} // namespace quorvant
