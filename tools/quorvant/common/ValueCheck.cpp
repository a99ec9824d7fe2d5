#include "ValueCheck.h"

#include "ParameterValues.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quorvant {

namespace {

// The parameter whose range holds for name: a stored history sigma
// ("BilatSigmaH3") answers to its sigma ("BilatSigmaH").
std::string RangeOwner(const std::string& name)
{
    for (const char* sigma : {"BilatSigmaH", "BilatSigmaV"}) {
        const std::size_t n = std::strlen(sigma);
        if (name.size() > n && name.compare(0, n, sigma) == 0 &&
            name.find_first_not_of("0123456789", n) == std::string::npos)
            return sigma;
    }
    return name;
}

// A counter declared unsigned keeps its unsigned range when a store re-types
// it int (as the smoothing's iteration count is saved): read as signed, its
// top of 4294967295 would be -1, below its bottom.
bool UnsignedRange(int type, int32_t lo, int32_t hi)
{
    return type == QVT_UINT || (type == QVT_INT && hi < lo && static_cast<uint32_t>(lo) <= static_cast<uint32_t>(hi));
}

} // namespace

std::string RangeText(const EngineApi& api, const std::string& name, int type)
{
    const std::string owner = RangeOwner(name);
    char text[96] = "";
    if (type == QVT_FLOAT) {
        float lo = 0, hi = 0;
        if (!api.qvtGetMinMaxFloat(owner.c_str(), &lo, &hi))
            return "";
        std::snprintf(text, sizeof text, "%g .. %g", static_cast<double>(lo), static_cast<double>(hi));
    } else if (type == QVT_UINT || type == QVT_INT) {
        int32_t lo = 0, hi = 0;
        if (!api.qvtGetMinMaxInt(owner.c_str(), &lo, &hi))
            return "";
        if (UnsignedRange(type, lo, hi))
            std::snprintf(text, sizeof text, "%u .. %u", static_cast<unsigned>(lo), static_cast<unsigned>(hi));
        else
            std::snprintf(text, sizeof text, "%d .. %d", lo, hi);
    }
    return text;
}

bool WithinRange(const EngineApi& api, const std::string& name, int type, const std::string& value)
{
    const std::string owner = RangeOwner(name);
    if (type == QVT_FLOAT) {
        float lo = 0, hi = 0;
        if (!api.qvtGetMinMaxFloat(owner.c_str(), &lo, &hi))
            return true;
        const float v = std::strtof(value.c_str(), nullptr);
        return std::isfinite(v) && v >= lo && v <= hi;
    }
    if (type == QVT_UINT || type == QVT_INT) {
        int32_t lo = 0, hi = 0;
        if (!api.qvtGetMinMaxInt(owner.c_str(), &lo, &hi))
            return true;
        if (UnsignedRange(type, lo, hi)) {
            const long long v = std::strtoll(value.c_str(), nullptr, 10);
            return v >= static_cast<long long>(static_cast<uint32_t>(lo)) &&
                   v <= static_cast<long long>(static_cast<uint32_t>(hi));
        }
        const long v = std::strtol(value.c_str(), nullptr, 10);
        return v >= lo && v <= hi;
    }
    return true;
}

bool CheckParameterValue(const EngineApi& api, const std::string& name, const std::string& text, bool force,
                         const std::string& listHint, const std::string& forceHint, std::string& normalised,
                         std::string& why)
{
    int type = -1;
    if (!api.qvtGetParameterType(name.c_str(), &type)) {
        why = "unknown parameter '" + name + "' (see " + listHint + ")";
        return false;
    }
    if (!NormaliseParameterValue(type, text, normalised)) {
        why = "bad value '" + text + "' for " + name + " (expected " + ParameterTypeName(type) + ")";
        return false;
    }
    if (!force && !WithinRange(api, name, type, normalised)) {
        why = name + "=" + text + " is outside the range of " + name + ", " + RangeText(api, name, type) +
              (forceHint.empty() ? "" : " " + forceHint);
        return false;
    }
    return true;
}

std::vector<std::string> ValuesOutsideTheirRange(const EngineApi& api)
{
    std::vector<std::string> found;
    char name[128], value[64];
    for (unsigned i = 0; api.qvtGetParameterName(i, name, sizeof name); ++i) {
        name[sizeof name - 1] = '\0';
        int type = -1;
        if (!api.qvtGetParameterType(name, &type) || type == QVT_BOOL)
            continue;
        // A name only a look file brought has no range to be outside of
        // (the look check reports it); a stored sigma answers to its sigma's.
        char comment[64] = "";
        api.qvtGetComment(name, comment, sizeof comment);
        comment[sizeof comment - 1] = '\0';
        if (RangeOwner(name) == name && std::strcmp(comment, "From short form constructor") == 0)
            continue;
        if (!api.qvtGetParameter(name, value, sizeof value))
            continue;
        value[sizeof value - 1] = '\0';
        if (!WithinRange(api, name, type, value))
            found.push_back(std::string(name) + " = " + value + " is outside its range " + RangeText(api, name, type));
    }
    return found;
}

} // namespace quorvant
