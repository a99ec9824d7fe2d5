#pragma once
// Everything the parameter layer keeps for one engine: the registry of
// parameters by name (in ascending byte order) and the recorded defaults.
// Each engine owns a context and makes it current on the thread that uses the
// engine, for as long as it does; code that runs without an engine (stage
// tests, benchmarks) uses a process-wide context that exists before any
// engine and outlives them all.
#include <map>
#include <string>
#include <vector>

namespace Quorvant {

class Parameter;

using ParameterMap = std::map<std::string, Parameter*>;

struct ParameterContext {
    ParameterMap registry;
    std::vector<Parameter*> defaults;
    // Set while the context frees what is left, so that nothing prints.
    bool quietRelease = false;

    ParameterContext() = default;
    ParameterContext(const ParameterContext&) = delete;
    ParameterContext& operator=(const ParameterContext&) = delete;
    // Frees the defaults and every parameter still registered, quietly.
    ~ParameterContext();
};

// Makes context current on the calling thread (null: the process-wide one)
// and returns the previous one (null when it was the process-wide one).
ParameterContext* UseParameterContext(ParameterContext* context);
ParameterContext& CurrentParameters();
// Frees the process-wide context; called once the library is unloaded.
void ReleaseProcessParameters();

} // namespace Quorvant
