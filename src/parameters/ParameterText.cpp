#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string>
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
    case pt_float: parameter->SetFloat(static_cast<float>(std::atof(text)), notify); break;
    case pt_int: parameter->SetInt(TextToInt(text), notify); break;
    case pt_uint: {
        // The absolute value: a minus sign is dropped.
        bool negative = false;
        parameter->SetUint(LeadingInteger(text, negative), notify);
        break;
    }
    case pt_bool: parameter->SetBool(text[0] == 't' || text[0] == 'T' || TextToInt(text) != 0, notify); break;
    default: break; // no valid type named: nothing is stored or printed
    }
}

namespace {

bool AllDigits(const char* begin, const char* end)
{
    if (begin == end)
        return false;
    for (const char* c = begin; c < end; ++c)
        if (*c < '0' || *c > '9')
            return false;
    return true;
}

// Decimal digits with at most one point and at least one digit, then an
// optional exponent: the shapes "%g" writes, without hexadecimal forms.
bool IsDecimalFloat(const std::string& t)
{
    std::size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
    const std::string rest = t.substr(i);
    if (strcasecmp(rest.c_str(), "inf") == 0 || strcasecmp(rest.c_str(), "nan") == 0)
        return true;
    std::size_t digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9')
        ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '-' || t[i] == '+'))
            ++i;
        const std::size_t start = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i;
        if (i == start)
            return false;
    }
    return i == t.size();
}

// An integer value of any of the types, for the conversions.
bool AsInteger(const ValueSlot& v, std::int32_t type, std::int64_t& out)
{
    switch (type) {
    case pt_int: out = v.AsInt(); return true;
    case pt_uint: out = v.AsUint(); return true;
    case pt_bool: out = v.AsBool() ? 1 : 0; return true;
    case pt_float: {
        const float f = v.AsFloat();
        if (!std::isfinite(f) || std::floor(f) != f || std::fabs(f) > 4294967296.0f)
            return false;
        out = static_cast<std::int64_t>(f);
        return true;
    }
    default: return false;
    }
}

} // namespace

bool ParseValueText(const char* text, std::int32_t type, ValueSlot& value)
{
    const std::string t = text;
    const char* end = text + t.size();
    switch (type) {
    case pt_float: {
        if (!IsDecimalFloat(t))
            return false;
        errno = 0;
        const float f = std::strtof(text, nullptr);
        if (errno == ERANGE && std::isinf(f))
            return false; // beyond the largest float
        value.Store(f);
        return true;
    }
    case pt_uint: {
        if (!AllDigits(text, end) || t.size() > 10)
            return false;
        const unsigned long long u = std::strtoull(text, nullptr, 10);
        if (u > UINT32_MAX)
            return false;
        value.Store(static_cast<std::uint32_t>(u));
        return true;
    }
    case pt_int: {
        const char* digits = text[0] == '-' ? text + 1 : text;
        if (!AllDigits(digits, end) || end - digits > 10)
            return false;
        const long long i = std::strtoll(text, nullptr, 10);
        if (i < INT32_MIN || i > INT32_MAX)
            return false;
        value.Store(static_cast<std::int32_t>(i));
        return true;
    }
    case pt_bool:
        if (strcasecmp(text, "true") == 0 || t == "1") {
            value.Store(true);
            return true;
        }
        if (strcasecmp(text, "false") == 0 || t == "0") {
            value.Store(false);
            return true;
        }
        return false;
    default: return false;
    }
}

bool ConvertValueExactly(const ValueSlot& in, std::int32_t from, std::int32_t to, ValueSlot& out)
{
    if (from == to) {
        out = in;
        return true;
    }
    if (to == pt_float) {
        std::int64_t i = 0;
        if (!AsInteger(in, from, i))
            return false;
        const float f = static_cast<float>(i);
        if (static_cast<std::int64_t>(f) != i)
            return false;
        out.Store(f);
        return true;
    }
    std::int64_t i = 0;
    if (!AsInteger(in, from, i))
        return false;
    switch (to) {
    case pt_uint:
        if (i < 0 || i > UINT32_MAX)
            return false;
        out.Store(static_cast<std::uint32_t>(i));
        return true;
    case pt_int:
        if (i < INT32_MIN || i > INT32_MAX)
            return false;
        out.Store(static_cast<std::int32_t>(i));
        return true;
    case pt_bool:
        if (i != 0 && i != 1)
            return false;
        out.Store(i == 1);
        return true;
    default: return false;
    }
}

std::int32_t ParseTypeName(const char* text)
{
    const char* expected = nullptr;
    std::int32_t code = -1;
    switch (text[0]) {
    case 'b':
    case 'B':
        expected = "bool";
        code = pt_bool;
        break;
    case 'f':
    case 'F':
        expected = "float";
        code = pt_float;
        break;
    case 'i':
    case 'I':
        expected = "int";
        code = pt_int;
        break;
    case 'u':
    case 'U':
        expected = "uint";
        code = pt_uint;
        break;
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
