#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <strings.h>

#include "parameters/Parameter.h"
#include "parameters/ParameterRegistry.h"
#include "platform/Diagnostics.h"

namespace Quorvant {

namespace {

// The integer at the start of text, read as atoi reads it (leading white
// space, an optional sign, decimal digits up to the first other character),
// but as a sign and a magnitude that saturates at 2^32 - 1 instead of
// overflowing, so that every unsigned 32-bit text reads back whole.
std::uint32_t LeadingInteger(const char* text, bool& negative)
{
    const auto* c = reinterpret_cast<const unsigned char*>(text);
    while (std::isspace(*c))
        ++c;
    negative = *c == '-';
    if (*c == '-' || *c == '+')
        ++c;
    std::uint64_t magnitude = 0;
    for (; *c >= '0' && *c <= '9'; ++c)
        magnitude = std::min<std::uint64_t>(magnitude * 10 + (*c - '0'), UINT32_MAX);
    return static_cast<std::uint32_t>(magnitude);
}

std::int32_t TextToInt(const char* text)
{
    bool negative = false;
    const std::int64_t magnitude = LeadingInteger(text, negative);
    return static_cast<std::int32_t>(negative ? std::max<std::int64_t>(-magnitude, INT32_MIN)
                                              : std::min<std::int64_t>(magnitude, INT32_MAX));
}

} // namespace

void SetFromText(const char* text, Parameter* parameter, std::int32_t type, bool notify)
{
    switch (type) {
    case pt_float:
        parameter->SetFloat(static_cast<float>(std::atof(text)), notify);
        break;
    case pt_int:
        parameter->SetInt(TextToInt(text), notify);
        break;
    case pt_uint: {
        // The absolute value: a minus sign is dropped.
        bool negative = false;
        parameter->SetUint(LeadingInteger(text, negative), notify);
        break;
    }
    case pt_bool:
        parameter->SetBool(text[0] == 't' || text[0] == 'T' || TextToInt(text) != 0, notify);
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
