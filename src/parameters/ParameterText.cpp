#include <cstdlib>
#include <strings.h>

#include "parameters/Parameter.h"
#include "parameters/ParameterRegistry.h"
#include "platform/Diagnostics.h"

namespace Quorvant {

void SetFromText(const char* text, Parameter* parameter, std::int32_t type, bool notify)
{
    switch (type) {
    case pt_float:
        parameter->SetFloat(static_cast<float>(std::atof(text)), notify);
        break;
    case pt_int:
        parameter->SetInt(std::atoi(text), notify);
        break;
    case pt_uint: {
        const int v = std::atoi(text);
        // Absolute value, computed in unsigned arithmetic so INT_MIN is defined.
        const std::uint32_t magnitude = v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
        parameter->SetUint(magnitude, notify);
        break;
    }
    case pt_bool:
        parameter->SetBool(text[0] == 't' || text[0] == 'T' || std::atoi(text) != 0, notify);
        break;
    default:
        break; // no valid type named: nothing is stored or printed
    }
}

std::int32_t ParseTypeName(const char* text)
{
    const char* expected = nullptr;
    std::int32_t code = -1;
    switch (text[0]) {
    case 'b': case 'B': expected = "bool"; code = pt_bool; break;
    case 'f': case 'F': expected = "float"; code = pt_float; break;
    case 'i': case 'I': expected = "int"; code = pt_int; break;
    case 'u': case 'U': expected = "uint"; code = pt_uint; break;
    default: return -1;
    }
    return strcasecmp(text, expected) == 0 ? code : -1;
}

void ListParameters(const char* prefix)
{
    for (const auto& entry : ParameterRegistry()) {
        const Parameter* p = entry.second;
        const std::string comment = p->comment.substr(0, 40);
        Print("%s%-16s = %-7s (%s) : %s...\n", prefix, p->name.c_str(), p->ValueText().c_str(),
              Parameter::TypeName(p->type, true), comment.c_str());
    }
}

} // namespace Quorvant
