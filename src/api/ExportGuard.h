#pragma once
// The wrapper of every exported function. It returns int and never lets an
// exception reach the host, and it lets one thread at a time into an engine:
// a call made while another thread is inside the same engine is refused at
// once (result 0, one line on standard error), while a call from the thread
// that is inside, made from the host's picture callback, goes ahead. Calls
// into different engines run side by side; while a call runs, its engine's
// registries, diagnostics and file state are current on the calling thread.
#include "QuorvantEngine.h"
#include "api/Library.h"
#include "session/Engine.h"

namespace Quorvant {

// Claims the engine for the calling thread for its lifetime, unless the
// thread holds it already (a call from inside a callback), and makes it the
// one the calling thread is inside.
class EngineEntry {
public:
    EngineEntry(qvtEngine& handle, const char* where) noexcept;
    ~EngineEntry();
    EngineEntry(const EngineEntry&) = delete;
    EngineEntry& operator=(const EngineEntry&) = delete;

    bool Admitted() const { return admitted_; }

private:
    qvtEngine& handle_;
    qvtEngine* outerHandle_ = nullptr;
    const char* outerName_ = nullptr;
    bool admitted_ = false;
    bool claimed_ = false;
};

// The handle the calling thread is inside (null outside every call), and the
// name of the exported function it called, for the lines that function prints.
qvtEngine* EngineInside();
const char* ExportName();

// Prints the refusal of the named exported function.
void ReportRefusal(const char* function) noexcept;
// Prints that the named exported function was given no engine.
void ReportNoEngine(const char* function) noexcept;

// Runs body inside the engine behind handle, for the exported function that
// called (where names it: the compiler fills in the caller's name, as the
// helpers that forward it do). A null handle is refused.
template <typename Body>
int GuardEngine(qvtEngine* handle, Body&& body, const char* where = __builtin_FUNCTION())
{
    try {
        if (!handle) {
            ReportNoEngine(where);
            return 0;
        }
        const EngineEntry entry(*handle, where);
        if (!entry.Admitted()) {
            ReportRefusal(where);
            return 0;
        }
        const EngineScope scope(handle->engine.get());
        return body();
    } catch (...) {
        return 0;
    }
}

// GuardEngine on the default engine, for the functions without a handle.
template <typename Body>
int Guard(Body&& body, const char* where = __builtin_FUNCTION())
{
    return GuardEngine(DefaultEngine(), static_cast<Body&&>(body), where);
}

} // namespace Quorvant
