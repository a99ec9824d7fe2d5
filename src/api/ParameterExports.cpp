// Exported functions for single parameters, by name, on the default engine
// and on an engine handle.
#include <cstring>
#include <exception>

#include "QuorvantEngine.h"
#include "api/CopyText.h"
#include "api/ExportGuard.h"
#include "parameters/Parameter.h"
#include "platform/Diagnostics.h"

using namespace Quorvant;

namespace {

// Runs body on the named parameter of the current engine; 0 when no
// parameter has that name.
template <typename Body>
int WithParameter(const char* name, Body&& body)
{
    Parameter* p = FindParameter(name);
    return p ? body(*p) : 0;
}

// Runs store on the named parameter and returns 1 whenever the name exists:
// the value is stored before the stages are told, so a stage that throws
// while it recomputes (it cannot allocate, say) is reported in one line and
// does not make the result look like an unknown name.
template <typename Store>
int SetNamed(const char* name, Store&& store)
{
    Parameter* p = FindParameter(name);
    if (!p)
        return 0;
    try {
        store(*p);
    } catch (const std::exception& e) {
        Print("%s: '%s' is set, but recomputing the stages failed: %s\n", ExportName(), name, e.what());
    } catch (...) {
        Print("%s: '%s' is set, but recomputing the stages failed\n", ExportName(), name);
    }
    return 1;
}

int SetText(const char* name, const char* text)
{
    return SetNamed(name, [&](Parameter& p) { SetFromText(text ? text : "", &p, p.type, true); });
}

int SetInt(const char* name, int32_t value)
{
    return SetNamed(name, [&](Parameter& p) { p.SetInt(value, true); });
}

int SetUint(const char* name, uint32_t value)
{
    return SetNamed(name, [&](Parameter& p) { p.SetUint(value, true); });
}

int SetFloat(const char* name, float value)
{
    return SetNamed(name, [&](Parameter& p) { p.SetFloat(value, true); });
}

int SetBool(const char* name, int value)
{
    return SetNamed(name, [&](Parameter& p) { p.SetBool((value & 0xFF) != 0, true); });
}

int GetText(const char* name, char* buffer, int size)
{
    return WithParameter(name, [&](Parameter& p) {
        CopyText(p.ValueText(), buffer, size);
        return 1;
    });
}

// Copies the value's 32 bits unchanged, for the signed and the unsigned getter.
int GetWord(const char* name, void* out)
{
    return WithParameter(name, [&](Parameter& p) {
        if (!out)
            return 0;
        std::memcpy(out, p.value.bytes, sizeof(int32_t));
        return 1;
    });
}

int GetFloat(const char* name, float* out)
{
    return WithParameter(name, [&](Parameter& p) {
        if (!out)
            return 0;
        *out = p.value.AsFloat();
        return 1;
    });
}

int GetBool(const char* name, bool* out)
{
    return WithParameter(name, [&](Parameter& p) {
        if (!out)
            return 0;
        *out = p.value.AsBool();
        return 1;
    });
}

int GetRangeFloat(const char* name, float* min, float* max)
{
    return WithParameter(name, [&](Parameter& p) {
        if (min)
            *min = p.min.AsFloat();
        if (max)
            *max = p.max.AsFloat();
        return 1;
    });
}

// Copies the range's 32-bit words unchanged, for the signed and the unsigned getter.
int GetRangeWords(const char* name, void* min, void* max)
{
    return WithParameter(name, [&](Parameter& p) {
        if (min)
            std::memcpy(min, p.min.bytes, sizeof(int32_t));
        if (max)
            std::memcpy(max, p.max.bytes, sizeof(int32_t));
        return 1;
    });
}

int GetComment(const char* name, char* buffer, int size)
{
    return WithParameter(name, [&](Parameter& p) {
        CopyText(p.comment, buffer, size);
        return 1;
    });
}

int GetName(unsigned int index, char* buffer, int size)
{
    const Parameter* p = ParameterAt(index);
    if (!p)
        return 0;
    CopyText(p->name, buffer, size);
    return 1;
}

int GetType(const char* name, int* type)
{
    return WithParameter(name, [&](Parameter& p) {
        if (!type)
            return 0;
        *type = p.type;
        return 1;
    });
}

} // namespace

extern "C" {

QVT_API int qvtSetParameter(const char* name, const char* text)
{
    return Guard([&] { return SetText(name, text); });
}
QVT_API int qvtEngineSetParameter(qvtEngine* e, const char* name, const char* text)
{
    return GuardEngine(e, [&] { return SetText(name, text); });
}

QVT_API int qvtSetParameterInt(const char* name, int32_t value)
{
    return Guard([&] { return SetInt(name, value); });
}
QVT_API int qvtEngineSetParameterInt(qvtEngine* e, const char* name, int32_t value)
{
    return GuardEngine(e, [&] { return SetInt(name, value); });
}

QVT_API int qvtSetParameterUINT(const char* name, uint32_t value)
{
    return Guard([&] { return SetUint(name, value); });
}
QVT_API int qvtEngineSetParameterUINT(qvtEngine* e, const char* name, uint32_t value)
{
    return GuardEngine(e, [&] { return SetUint(name, value); });
}

QVT_API int qvtSetParameterFloat(const char* name, float value)
{
    return Guard([&] { return SetFloat(name, value); });
}
QVT_API int qvtEngineSetParameterFloat(qvtEngine* e, const char* name, float value)
{
    return GuardEngine(e, [&] { return SetFloat(name, value); });
}

QVT_API int qvtSetParameterBool(const char* name, int value)
{
    return Guard([&] { return SetBool(name, value); });
}
QVT_API int qvtEngineSetParameterBool(qvtEngine* e, const char* name, int value)
{
    return GuardEngine(e, [&] { return SetBool(name, value); });
}

QVT_API int qvtGetParameter(const char* name, char* buffer, int size)
{
    return Guard([&] { return GetText(name, buffer, size); });
}
QVT_API int qvtEngineGetParameter(qvtEngine* e, const char* name, char* buffer, int size)
{
    return GuardEngine(e, [&] { return GetText(name, buffer, size); });
}

QVT_API int qvtGetParameterInt(const char* name, int32_t* out)
{
    return Guard([&] { return GetWord(name, out); });
}
QVT_API int qvtEngineGetParameterInt(qvtEngine* e, const char* name, int32_t* out)
{
    return GuardEngine(e, [&] { return GetWord(name, out); });
}

// The same functions under their unsigned names: they copy 32 bits either way.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wattribute-alias"
#endif
QVT_API int qvtGetParameterUINT(const char* name, uint32_t* out) __attribute__((alias("qvtGetParameterInt")));
QVT_API int qvtEngineGetParameterUINT(qvtEngine* e, const char* name, uint32_t* out)
    __attribute__((alias("qvtEngineGetParameterInt")));
#pragma GCC diagnostic pop

QVT_API int qvtGetParameterFloat(const char* name, float* out)
{
    return Guard([&] { return GetFloat(name, out); });
}
QVT_API int qvtEngineGetParameterFloat(qvtEngine* e, const char* name, float* out)
{
    return GuardEngine(e, [&] { return GetFloat(name, out); });
}

QVT_API int qvtGetParameterBool(const char* name, bool* out)
{
    return Guard([&] { return GetBool(name, out); });
}
QVT_API int qvtEngineGetParameterBool(qvtEngine* e, const char* name, bool* out)
{
    return GuardEngine(e, [&] { return GetBool(name, out); });
}

QVT_API int qvtGetMinMaxFloat(const char* name, float* min, float* max)
{
    return Guard([&] { return GetRangeFloat(name, min, max); });
}
QVT_API int qvtEngineGetMinMaxFloat(qvtEngine* e, const char* name, float* min, float* max)
{
    return GuardEngine(e, [&] { return GetRangeFloat(name, min, max); });
}

QVT_API int qvtGetMinMaxInt(const char* name, int32_t* min, int32_t* max)
{
    return Guard([&] { return GetRangeWords(name, min, max); });
}
QVT_API int qvtEngineGetMinMaxInt(qvtEngine* e, const char* name, int32_t* min, int32_t* max)
{
    return GuardEngine(e, [&] { return GetRangeWords(name, min, max); });
}

#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wattribute-alias"
#endif
QVT_API int qvtGetMinMaxUINT(const char* name, uint32_t* min, uint32_t* max) __attribute__((alias("qvtGetMinMaxInt")));
QVT_API int qvtEngineGetMinMaxUINT(qvtEngine* e, const char* name, uint32_t* min, uint32_t* max)
    __attribute__((alias("qvtEngineGetMinMaxInt")));
#pragma GCC diagnostic pop

QVT_API int qvtGetComment(const char* name, char* buffer, int size)
{
    return Guard([&] { return GetComment(name, buffer, size); });
}
QVT_API int qvtEngineGetComment(qvtEngine* e, const char* name, char* buffer, int size)
{
    return GuardEngine(e, [&] { return GetComment(name, buffer, size); });
}

QVT_API int qvtGetParameterName(unsigned int index, char* buffer, int size)
{
    return Guard([&] { return GetName(index, buffer, size); });
}
QVT_API int qvtEngineGetParameterName(qvtEngine* e, unsigned int index, char* buffer, int size)
{
    return GuardEngine(e, [&] { return GetName(index, buffer, size); });
}

QVT_API int qvtGetParameterType(const char* name, int* type)
{
    return Guard([&] { return GetType(name, type); });
}
QVT_API int qvtEngineGetParameterType(qvtEngine* e, const char* name, int* type)
{
    return GuardEngine(e, [&] { return GetType(name, type); });
}

} // extern "C"
