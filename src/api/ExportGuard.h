#pragma once
// The wrapper of every exported function. It returns int and never lets an
// exception reach the host, and it lets one thread at a time into the engine:
// a call made while another thread is inside is refused at once (result 0,
// one line on standard error), while a call from the thread that is inside,
// made from the host's picture callback, goes ahead.

namespace Quorvant {

// Claims the engine for the calling thread for its lifetime, unless the
// thread holds it already (a call from inside a callback).
class EngineEntry {
public:
    EngineEntry() noexcept;
    ~EngineEntry();
    EngineEntry(const EngineEntry&) = delete;
    EngineEntry& operator=(const EngineEntry&) = delete;

    bool Admitted() const { return admitted_; }

private:
    bool admitted_ = false;
    bool claimed_ = false;
};

// Prints the refusal of the named exported function.
void ReportRefusal(const char* function) noexcept;

// Runs body for the exported function that called (where names it: the
// compiler fills in the caller's name, as the helpers that forward it do).
template <typename Body> int Guard(Body&& body, const char* where = __builtin_FUNCTION())
{
    try {
        const EngineEntry entry;
        if (!entry.Admitted()) {
            ReportRefusal(where);
            return 0;
        }
        return body();
    } catch (...) {
        return 0;
    }
}

} // namespace Quorvant
