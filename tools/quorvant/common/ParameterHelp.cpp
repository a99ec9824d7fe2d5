#include "ParameterHelp.h"

#include <cstring>

#include "LookScaling.h"

namespace quorvant {

const std::vector<ParameterHelp>& ParameterHelps()
{
    static const std::vector<ParameterHelp> kHelp = {
        {"BilatSigmaH", "size of the smoothing in pixels, in both directions: larger flattens bigger details"},
        {"BilatSigmaV", "colour similarity of the smoothing, in Lab units: larger smooths across stronger edges"},
        {"BilatIterate", "button: setting it runs one more smoothing iteration on the last result (--iterations N)"},
        {"BilatReset", "button: start the smoothing again from the loaded picture"},
        {"BilatIterations", "the number of smoothing iterations run so far (informational)"},
        {"DoGSigma", "width of the edge lines in pixels; the surround blur is 1.6 times wider"},
        {"DoGScaleSurround", "weight of the surround before it is taken from the centre: nearer 1 draws more lines"},
        {"DoGZero", "zero level of the edges: raising it also darkens the dark regions"},
        {"DoGSoftness", "softness of the edge lines: larger fades them; negative values invert the edge image"},
        {"DoGBlackValue", "darkest value of an edge line (0 black, 1 white)"},
        {"DoGWhiteValue", "value where there is no edge (1 white; lower greys the whole picture)"},
        {"DoGShow", "draw the edge lines: false removes them and keeps the colours"},
        {"DoGUpdateInput", "false freezes the edges at the current iteration while the colours keep iterating"},
        {"DoGFixAt", "the iteration at which the edges were frozen (informational)"},
        {"QuantLevels", "number of lightness bands"},
        {"QuantSobel", "lightness gradient at which the band steps are sharpest (not a sharpness itself)"},
        {"QuantMin", "sharpness of the band steps in flat regions"},
        {"QuantRange", "extra sharpness of the band steps at strong edges (up to QuantMin + QuantRange)"},
        {"QuantActive", "false passes the smoothed colours through without bands"},
        {"QuantColorShow", "false removes the colours: edge lines on white"},
        {"WarpSharpBlur", "blur of the lightness in pixels before the warp field is taken from it"},
        {"WarpSharpStrength", "how far the warp pulls pixels towards edges: larger sharpens more, negative softens"},
        {"WarpSharpUseOrlen", "kept for compatibility of look files; changes nothing"},
        {"Reload", "button: read the picture again (the file, or the pixels handed over)"},
        {"SwapRedBlue", "true (the default) reads colours as they are; false exchanges red and blue"},
    };
    return kHelp;
}

std::string ParameterHelpText()
{
    std::string text = "Parameters, in the order the stages use them (quorvant --list shows their values,\n"
                       "ranges and the engine's own descriptions). Marked * : scaled by --scale-look.\n\n";
    for (const ParameterHelp& p : ParameterHelps()) {
        bool spatial = false;
        for (const SpatialParameter& s : SpatialParameters())
            spatial = spatial || std::strcmp(s.name, p.name) == 0;
        std::string name = p.name;
        name += spatial ? " *" : "";
        name.resize(20, ' ');
        text += "  " + name + p.text + "\n";
    }
    return text;
}

} // namespace quorvant
