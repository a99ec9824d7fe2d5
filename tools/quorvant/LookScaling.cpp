#include "LookScaling.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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

bool Multiply(const EngineApi& api, const std::string& name, double by, std::string& why)
{
    float value = 0;
    if (!api.qvtGetParameterFloat(name.c_str(), &value))
        return true; // not in this look
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value) * by);
    if (api.qvtSetParameter(name.c_str(), text))
        return true;
    why = "the engine refused " + name + " = " + text + " for the scaled look";
    return false;
}

} // namespace

bool ScaleLook(const EngineApi& api, double factor, std::string& why)
{
    for (const SpatialParameter& p : SpatialParameters()) {
        const double by = std::pow(factor, p.power);
        if (!Multiply(api, p.name, by, why))
            return false;
        if (std::string(p.name) == "BilatSigmaH") {
            float ignored = 0;
            for (unsigned k = 1;; ++k) {
                const std::string stored = "BilatSigmaH" + std::to_string(k);
                if (!api.qvtGetParameterFloat(stored.c_str(), &ignored))
                    break;
                if (!Multiply(api, stored, by, why))
                    return false;
            }
        }
    }
    return true;
}

} // namespace quorvant
