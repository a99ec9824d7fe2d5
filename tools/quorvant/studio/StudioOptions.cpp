#include "StudioOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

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
    bool havePhoto = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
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
        } else if (arg == "--no-open") {
            o.open = false;
        } else if (arg == "--look") {
            if (!takeValue())
                return false;
            o.look = value;
        } else if (arg == "--port") {
            if (!takeValue())
                return false;
            char* end = nullptr;
            errno = 0;
            const unsigned long port = std::strtoul(value.c_str(), &end, 10);
            if (value.empty() || value[0] == '-' || *end || errno || port > 65535) {
                error = "--port needs a number from 0 to 65535, got '" + value + "'";
                return false;
            }
            o.port = static_cast<unsigned>(port);
        } else if (arg == "--preview-limit") {
            if (!takeValue())
                return false;
            char* end = nullptr;
            const double mp = std::strtod(value.c_str(), &end);
            if (value.empty() || *end || !std::isfinite(mp) || mp < 0) {
                error = "--preview-limit needs megapixels (0 or more), got '" + value + "'";
                return false;
            }
            o.previewMegapixels = mp;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            error = "unknown option " + arg;
            return false;
        } else if (havePhoto) {
            error = "studio takes one photo, got '" + o.photo + "' and '" + arg + "'";
            return false;
        } else {
            o.photo = arg;
            havePhoto = true;
        }
    }
    return true;
}

} // namespace quorvant
