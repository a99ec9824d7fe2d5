#include "api/ExportGuard.h"

#include <cstdio>

#include "api/Library.h"

namespace Quorvant {

namespace {
thread_local qvtEngine* t_handle = nullptr; // the engine this thread is inside
thread_local const char* t_name = nullptr;  // ... by the call of this function
} // namespace

EngineEntry::EngineEntry(qvtEngine& handle, const char* where) noexcept : handle_(handle)
{
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id none;
    if (handle.owner.load(std::memory_order_acquire) == self) {
        admitted_ = true; // a call from inside a callback
    } else if (handle.owner.compare_exchange_strong(none, self, std::memory_order_acquire)) {
        admitted_ = claimed_ = true;
    } else {
        return;
    }
    outerHandle_ = t_handle;
    outerName_ = t_name;
    t_handle = &handle;
    t_name = where;
}

EngineEntry::~EngineEntry()
{
    if (!admitted_)
        return;
    t_handle = outerHandle_;
    t_name = outerName_;
    if (claimed_)
        handle_.owner.store(std::thread::id(), std::memory_order_release);
}

qvtEngine* EngineInside() { return t_handle; }

const char* ExportName() { return t_name ? t_name : "qvt"; }

void ReportRefusal(const char* function) noexcept
{
    // Standard error, not the diagnostics channel: that belongs to the
    // thread inside the engine, and one fprintf keeps the line whole.
    std::fprintf(stderr, "%s: refused, another thread is inside the engine (one thread at a time)\n",
                 function ? function : "qvt");
}

void ReportNoEngine(const char* function) noexcept
{
    std::fprintf(stderr, "%s: refused, no engine was given (the handle is null)\n", function ? function : "qvt");
}

} // namespace Quorvant
