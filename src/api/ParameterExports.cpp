// Exported functions for single parameters, by name.
#include <cstring>
#include <exception>

#include "QuorvantEngine.h"
#include "api/ExportGuard.h"
#include "parameters/Parameter.h"
#include "platform/Diagnostics.h"

using namespace Quorvant;

namespace {

// Copies at most size bytes: a shorter text is zero-filled to size, a longer
// one is cut without a terminating zero. A size of 0 or less writes nothing.
void CopyText(const std::string& text, char* buffer, int size)
{
    if (size <= 0)
        return;
    std::strncpy(buffer, text.c_str(), static_cast<std::size_t>(size));
}

// Runs body on the named parameter; 0 when no parameter has that name. where
// names the exported function for the guard.
template <typename Body>
int WithParameter(const char* name, Body&& body, const char* where = __builtin_FUNCTION())
{
    return Guard(
        [&] {
            Parameter* p = FindParameter(name);
            return p ? body(*p) : 0;
        },
        where);
}

// Runs store on the named parameter and returns 1 whenever the name exists:
// the value is stored before the stages are told, so a stage that throws
// while it recomputes (it cannot allocate, say) is reported in one line and
// does not make the result look like an unknown name.
template <typename Store>
int SetNamed(const char* setter, const char* name, Store&& store,
             const char* where = __builtin_FUNCTION())
{
    return Guard(
        [&] {
        Parameter* p = FindParameter(name);
        if (!p)
            return 0;
        try {
            store(*p);
        } catch (const std::exception& e) {
            Print("%s: '%s' is set, but recomputing the stages failed: %s\n", setter, name, e.what());
        } catch (...) {
            Print("%s: '%s' is set, but recomputing the stages failed\n", setter, name);
        }
        return 1;
        },
        where);
}

} // namespace

extern "C" {

QVT_API int qvtSetParameter(const char* name, const char* text)
{
    return SetNamed("qvtSetParameter", name, [&](Parameter& p) { SetFromText(text ? text : "", &p, p.type, true); });
}

QVT_API int qvtSetParameterInt(const char* name, int32_t value)
{
    return SetNamed("qvtSetParameterInt", name, [&](Parameter& p) { p.SetInt(value, true); });
}

QVT_API int qvtSetParameterUINT(const char* name, uint32_t value)
{
    return SetNamed("qvtSetParameterUINT", name, [&](Parameter& p) { p.SetUint(value, true); });
}

QVT_API int qvtSetParameterFloat(const char* name, float value)
{
    return SetNamed("qvtSetParameterFloat", name, [&](Parameter& p) { p.SetFloat(value, true); });
}

QVT_API int qvtSetParameterBool(const char* name, int value)
{
    return SetNamed("qvtSetParameterBool", name, [&](Parameter& p) { p.SetBool((value & 0xFF) != 0, true); });
}

QVT_API int qvtGetParameter(const char* name, char* buffer, int size)
{
    return WithParameter(name, [&](Parameter& p) {
        CopyText(p.ValueText(), buffer, size);
        return 1;
    });
}

QVT_API int qvtGetParameterInt(const char* name, int32_t* out)
{
    return WithParameter(name, [&](Parameter& p) {
        if (!out)
            return 0;
        std::memcpy(out, p.value.bytes, sizeof *out);
        return 1;
    });
}

// The same function under its unsigned name: it copies 32 bits either way.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattribute-alias"
QVT_API int qvtGetParameterUINT(const char* name, uint32_t* out) __attribute__((alias("qvtGetParameterInt")));
#pragma GCC diagnostic pop

QVT_API int qvtGetParameterFloat(const char* name, float* out)
{
    return WithParameter(name, [&](Parameter& p) {
        if (!out)
            return 0;
        *out = p.value.AsFloat();
        return 1;
    });
}

QVT_API int qvtGetParameterBool(const char* name, bool* out)
{
    return WithParameter(name, [&](Parameter& p) {
        if (!out)
            return 0;
        *out = p.value.AsBool();
        return 1;
    });
}

QVT_API int qvtGetMinMaxFloat(const char* name, float* min, float* max)
{
    return WithParameter(name, [&](Parameter& p) {
        if (min)
            *min = p.min.AsFloat();
        if (max)
            *max = p.max.AsFloat();
        return 1;
    });
}

QVT_API int qvtGetMinMaxInt(const char* name, int32_t* min, int32_t* max)
{
    return WithParameter(name, [&](Parameter& p) {
        if (min)
            std::memcpy(min, p.min.bytes, sizeof *min);
        if (max)
            std::memcpy(max, p.max.bytes, sizeof *max);
        return 1;
    });
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattribute-alias"
QVT_API int qvtGetMinMaxUINT(const char* name, uint32_t* min, uint32_t* max)
    __attribute__((alias("qvtGetMinMaxInt")));
#pragma GCC diagnostic pop

QVT_API int qvtGetComment(const char* name, char* buffer, int size)
{
    return WithParameter(name, [&](Parameter& p) {
        CopyText(p.comment, buffer, size);
        return 1;
    });
}

QVT_API int qvtGetParameterName(unsigned int index, char* buffer, int size)
{
    return Guard([&] {
        const Parameter* p = ParameterAt(index);
        if (!p)
            return 0;
        CopyText(p->name, buffer, size);
        return 1;
    });
}

QVT_API int qvtGetParameterType(const char* name, int* type)
{
    return WithParameter(name, [&](Parameter& p) {
        if (!type)
            return 0;
        *type = p.type;
        return 1;
    });
}

} // extern "C"
