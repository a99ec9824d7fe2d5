#pragma once
// Look files as the studio handles them: read line by line as the engine
// reads them, written in the engine's own form, and the values of a look
// scaled for a live view computed on a smaller copy of the photo.
#include <map>
#include <string>
#include <vector>

namespace quorvant {

struct LookLine {
    std::string name, type, value;
};

// The parameter lines of a look file, in order, taken as the engine takes
// them (one per line: <Parameter name="..." type="..." value="..." />).
std::vector<LookLine> ReadLookLines(const std::string& text);

// A look file in the engine's form.
std::string WriteLookLines(const std::vector<LookLine>& lines);

// The power of the picture's scale a parameter's value goes with: 1 for a
// size in pixels, 2 for the warp strength, -1 for the band gradient, 0 for
// the rest. The smoothing history follows its sigma.
int ScalePower(const std::string& name);

// A number's text multiplied by factor^power, with the digits a look file
// keeps (so that a live value is the one its saved look gives); the text
// itself for power 0.
std::string ScaledValue(const std::string& value, double factor, int power);

// The look a view scaled by factor (view edge / photo edge) gets: every
// spatial value multiplied by its power of the factor, those the file does not
// name taken from defaults. full receives the photo-size value of every
// spatial name (the file's or the default).
std::vector<LookLine> ScaleLookForView(const std::vector<LookLine>& look,
                                       const std::map<std::string, std::string>& defaults,
                                       const std::map<std::string, std::string>& types, double factor,
                                       std::map<std::string, std::string>& full);

} // namespace quorvant
