#include "ParameterValues.h"

#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "QuorvantEngine.h"

namespace quorvant {

const char* ParameterTypeName(int type)
{
    switch (type) {
    case QVT_FLOAT: return "float";
    case QVT_INT: return "int";
    case QVT_UINT: return "uint";
    case QVT_BOOL: return "bool";
    default: return "?";
    }
}

bool NormaliseParameterValue(int type, const std::string& text, std::string& normalised)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    switch (type) {
    case QVT_FLOAT: {
        const float v = std::strtof(text.c_str(), &end);
        if (*end || errno == ERANGE || !std::isfinite(v))
            return false;
        break;
    }
    case QVT_INT: {
        const long v = std::strtol(text.c_str(), &end, 10);
        if (*end || errno == ERANGE || v < -2147483647L - 1 || v > 2147483647L)
            return false;
        break;
    }
    case QVT_UINT: {
        if (text[0] == '-')
            return false;
        const unsigned long v = std::strtoul(text.c_str(), &end, 10);
        if (*end || errno == ERANGE || v > 4294967295UL)
            return false;
        break;
    }
    case QVT_BOOL:
        for (const char* t : {"1", "true", "yes", "on"})
            if (strcasecmp(text.c_str(), t) == 0) {
                normalised.assign(1, '1');
                return true;
            }
        for (const char* f : {"0", "false", "no", "off"})
            if (strcasecmp(text.c_str(), f) == 0) {
                normalised.assign(1, '0');
                return true;
            }
        return false;
    default: return false;
    }
    normalised = text;
    return true;
}

} // namespace quorvant
