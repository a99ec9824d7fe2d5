#include "LookScaling.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace quorvant {

const std::vector<SpatialParameter>& SpatialParameters()
{
    // Sigmas in pixels grow with the picture. The warp moves pixels by
    // strength x lightness gradient: on a picture f times larger the gradient
    // of the same feature is f times smaller and the move should be f times
    // longer, hence f squared. The band sharpness reaches its top at the
    // gradient QuantSobel, which is f times smaller on the larger picture.
    static const std::vector<SpatialParameter> kSpatial = {
        {"BilatSigmaH", 1}, {"DoGSigma", 1}, {"WarpSharpBlur", 1}, {"WarpSharpStrength", 2}, {"QuantSobel", -1},
    };
    return kSpatial;
}

double LookScaleFactor(int width, int height, unsigned referenceEdge)
{
    if (referenceEdge == 0 || width <= 0 || height <= 0)
        return 1;
    return static_cast<double>(std::max(width, height)) / referenceEdge;
}

namespace {

bool IsNumbered(const std::string& name, const std::string& series)
{
    return name.size() > series.size() && name.compare(0, series.size(), series) == 0 &&
           name.find_first_not_of("0123456789", series.size()) == std::string::npos;
}

// The power a line of a saved look is scaled by: the spatial parameters, and
// the sigmas the engine stores for a look with the one they record
// (BilatSigmaH for the history and the results, DoGSigma for frozen edges).
bool SpatialPower(const std::string& name, int& power)
{
    for (const SpatialParameter& p : SpatialParameters())
        if (name == p.name) {
            power = p.power;
            return true;
        }
    power = 1;
    return IsNumbered(name, "BilatSigmaH") || IsNumbered(name, "BilatResultSigmaH") ||
           IsNumbered(name, "DoGFrozenSigmaH") || name == "DoGFrozenSigma";
}

// The text of attribute key in a look line, and where it starts; npos when absent.
std::size_t Attribute(const std::string& line, const std::string& key, std::string& text)
{
    const std::size_t at = line.find(" " + key + "=\"");
    if (at == std::string::npos)
        return at;
    const std::size_t begin = at + key.size() + 3;
    const std::size_t end = line.find('"', begin);
    if (end == std::string::npos)
        return std::string::npos;
    text = line.substr(begin, end - begin);
    return begin;
}

} // namespace

std::string ScaleLookText(const std::string& text, double factor)
{
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, end - start);
        start = end;
        std::string name, type, value;
        int power = 0;
        const std::size_t at = Attribute(line, "value", value);
        if (Attribute(line, "name", name) != std::string::npos && Attribute(line, "type", type) != std::string::npos &&
            at != std::string::npos && type == "float" && SpatialPower(name, power)) {
            char scaled[64];
            const float v = std::strtof(value.c_str(), nullptr);
            std::snprintf(scaled, sizeof scaled, "%.9g",
                          static_cast<double>(static_cast<float>(static_cast<double>(v) * std::pow(factor, power))));
            line.replace(at, value.size(), scaled);
        }
        out += line;
    }
    return out;
}

bool ScaleLook(const EngineApi& api, double factor, std::string& why)
{
    // Through a saved look, so that everything the picture was computed from
    // (the results of every iteration, frozen edges) is scaled and computed
    // again, as a fresh engine would from the scaled look.
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorvant-scaled-look-XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0) {
        why = "cannot make a temporary look file from " + path + ": " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    bool ok = api.qvtSaveParameters(path.c_str()) != 0;
    if (ok) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << ScaleLookText(text.str(), factor);
        ok = api.qvtLoadParameters(path.c_str()) != 0;
    }
    ::unlink(path.c_str());
    if (!ok)
        why = "the engine could not apply the scaled look";
    return ok;
}

} // namespace quorvant
