#include "parameters/ParameterRegistry.h"

#include "parameters/Parameter.h"
#include "platform/LibraryStorage.h"

namespace Quorvant {

namespace {
// Never torn down by static destruction, whose order against the library's
// unload hook differs between dlclose and process exit; the unload hook
// releases it explicitly.
constinit LibraryStorage<ParameterContext> g_processContext;
// Per thread: a thread that works for an engine makes its context current.
constinit thread_local ParameterContext* t_current = nullptr;
} // namespace

ParameterContext::~ParameterContext()
{
    ParameterContext* const previous = UseParameterContext(this);
    quietRelease = true;
    for (Parameter* copy : defaults)
        delete copy;
    defaults.clear();
    // Parameters that never had an owner stay registered until here.
    for (auto& entry : registry)
        delete entry.second;
    registry.clear();
    UseParameterContext(previous == this ? nullptr : previous);
}

ParameterContext* UseParameterContext(ParameterContext* context)
{
    ParameterContext* previous = t_current;
    t_current = context;
    return previous;
}

ParameterContext& CurrentParameters() { return t_current ? *t_current : g_processContext.Get(); }

void ReleaseProcessParameters() { g_processContext.Release(); }

ParameterMap& ParameterRegistry() { return CurrentParameters().registry; }

void RegisterParameter(const std::string& name, Parameter* parameter) { ParameterRegistry().emplace(name, parameter); }

} // namespace Quorvant
