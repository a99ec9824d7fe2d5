#pragma once
// The table of the plug-ins' controls (Controls.def) and the mapping of a
// host's value 0..1 onto a control's declared range.
#include <string>
#include <vector>

namespace Quorvant::Plugins {

enum ControlKind { QVP_FLOAT, QVP_UINT, QVP_BOOL, QVP_ITERATIONS };

struct Control {
    const char* id;        // the host's name (GEGL property, frei0r parameter)
    const char* parameter; // the engine's parameter ("iterations": the count)
    ControlKind kind;
    double min, max, defaultValue;
    const char* description;
};

const std::vector<Control>& Controls();

// The control's value for a host's 0..1 (clamped): the range's end points at
// 0 and 1, whole numbers rounded for counts, on or off at one half for switches.
double FromUnit(const Control& control, double unit);
// The host's 0..1 that gives value.
double ToUnit(const Control& control, double value);
// True when value is the control's default (to a millionth of the range),
// which keeps the look's value.
bool IsDefault(const Control& control, double value);
// The engine's text for a value (whole numbers for counts, TRUE or FALSE).
std::string ValueText(const Control& control, double value);

} // namespace Quorvant::Plugins
