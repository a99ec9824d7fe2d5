#include "StudioOptions.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "OptionParser.h"

namespace quorvant {

const char* StudioUsageText()
{
    return "Usage: quorvant studio [PHOTO] [--look FILE] [--port N] [--no-open]\n"
           "Tune a look live in the browser.\n"
           "\n"
           "Serves a page on 127.0.0.1 that shows PHOTO (the bundled sample without one)\n"
           "with a control for every parameter, and opens it in the default browser. The\n"
           "address printed carries an access token; the page works only with it.\n"
           "\n"
           "Options:\n"
           "      --look FILE          start with a saved look (parameter file)\n"
           "      --port N             listen on port N (0 or absent: any free port)\n"
           "      --no-open            print the address but do not start a browser\n"
           "      --preview-limit MP   compute the live view of larger photos on a copy\n"
           "                           scaled to MP megapixels (default 1.5; 0: never)\n"
           "  -v, --verbose            pass the engine's diagnostic lines through to stdout\n"
           "  -h, --help               show this help and exit\n"
           "\n"
           "Saved pictures are always computed from the full-size photo. Stop with Ctrl-C.\n";
}

bool ParseStudioOptions(int argc, char** argv, StudioOptions& o, std::string& error)
{
    const std::vector<OptionRule> table = {
        HelpOption(o.help),
        VerboseOption(o.verbose),
        FlagOption("--no-open", "", o.open, false),
        LookOption(o.look),
        {"--port", "", OptionValue::Required,
         [&o](const std::string& value, bool, std::string& error) {
             unsigned long port = 0;
             if (!ParseWholeNumber(value, 65535, port)) {
                 error = "--port needs a number from 0 to 65535, got '" + value + "'";
                 return false;
             }
             o.port = static_cast<unsigned>(port);
             return true;
         }},
        {"--preview-limit", "", OptionValue::Required,
         [&o](const std::string& value, bool, std::string& error) {
             char* end = nullptr;
             const double mp = std::strtod(value.c_str(), &end);
             if (value.empty() || *end || !std::isfinite(mp) || mp < 0) {
                 error = "--preview-limit needs megapixels (0 or more), got '" + value + "'";
                 return false;
             }
             o.previewMegapixels = mp;
             return true;
         }},
    };
    std::vector<std::string> positional;
    if (!ParseCommandLine(argc, argv, table, positional, error))
        return false;
    if (positional.size() > 1) {
        error = "studio takes one photo, got '" + positional[0] + "' and '" + positional[1] + "'";
        return false;
    }
    if (!positional.empty())
        o.photo = positional[0];
    return true;
}

} // namespace quorvant
