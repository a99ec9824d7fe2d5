#include "Options.h"

#include "OptionParser.h"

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
    return std::string("Usage: quorvant [OPTIONS] [INPUT...]\n"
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
           std::string("  -v, --verbose         pass the engine's diagnostic lines through to stdout\n"
                       "  -h, --help            show this help and exit\n"
                       "      --version         show the version and exit\n"
                       "\n"
                       "Values given with --set must lie within the ranges --list shows (exit 2\n"
                       "otherwise, unless --force); values of a look file outside them are used with a\n"
                       "warning.\n"
                       "\n") +
           StagesParagraph(stages) + "\n" + PictureNotesText() +
           std::string("Exit status: 0 when every picture was written, 1 when any failed, 2 for a\n"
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

bool ParseOptions(int argc, char** argv, Options& o, std::string& error)
{
    std::vector<OptionRule> table = {
        HelpOption(o.help),
        FlagOption("--version", "", o.version),
        VerboseOption(o.verbose),
        FlagOption("--list", "", o.list),
        ValueOption("", "-o", o.output),
        ValueOption("", "-d", o.outputDir),
        LookOption(o.look),
        ValueOption("--save-look", "", o.saveLook),
        SetOption(o.sets),
        IterationsOption(o.iterations),
        {"--stage", "", OptionValue::Required,
         [&o](const std::string& value, bool, std::string& error) {
             const std::size_t colon = value.find(':');
             o.stage.stage = value.substr(0, colon);
             o.stage.index = 0;
             unsigned long index = 0;
             if (o.stage.stage.empty() ||
                 (colon != std::string::npos && !ParseWholeNumber(value.substr(colon + 1), 0xFFFFFFFFul, index))) {
                 error = "--stage needs NAME or NAME:INDEX, got '" + value + "'";
                 return false;
             }
             o.stage.index = static_cast<unsigned>(index);
             o.hasStage = true;
             return true;
         }},
        ResizeOption(o.resize),
        ScaleLookOption(o.scaleLook, o.scaleReference),
        ForceOption(o.force),
        FlagOption("--help-parameters", "", o.helpParameters),
        FlagOption("--list-looks", "", o.listLooks),
        FlagOption("--list-stages", "", o.listStages),
    };
    AddPictureOptions(table, o.picture);
    if (!ParseCommandLine(argc, argv, table, o.inputs, error))
        return false;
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
