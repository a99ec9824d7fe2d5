#include "Controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Quorvant::Plugins {

const std::vector<Control>& Controls()
{
    static const std::vector<Control> kControls = {
#define QVP_CONTROL(id, parameter, kind, min, max, def, description) {#id, parameter, kind, min, max, def, description},
#include "Controls.def"
#undef QVP_CONTROL
    };
    return kControls;
}

double FromUnit(const Control& control, double unit)
{
    if (!(unit >= 0.0)) // NaN too
        unit = 0.0;
    unit = std::min(unit, 1.0);
    const double value = control.min + unit * (control.max - control.min);
    switch (control.kind) {
    case QVP_BOOL: return unit >= 0.5 ? 1.0 : 0.0;
    case QVP_UINT:
    case QVP_ITERATIONS: return std::round(value);
    case QVP_FLOAT: break;
    }
    return value;
}

double ToUnit(const Control& control, double value)
{
    if (control.max <= control.min)
        return 0.0;
    return std::clamp((value - control.min) / (control.max - control.min), 0.0, 1.0);
}

bool IsDefault(const Control& control, double value)
{
    // Within a millionth of the range: a host's 0..1 written with six
    // digits (0.487805 for DoGZero 0) still means the default.
    return std::fabs(value - control.defaultValue) <= 1e-6 * (control.max - control.min);
}

std::string ValueText(const Control& control, double value)
{
    char text[64];
    switch (control.kind) {
    case QVP_BOOL: return value >= 0.5 ? "TRUE" : "FALSE";
    case QVP_UINT:
    case QVP_ITERATIONS: std::snprintf(text, sizeof text, "%.0f", std::round(value)); return text;
    case QVP_FLOAT: break;
    }
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

} // namespace Quorvant::Plugins
