#include "api/ExportGuard.h"

#include <atomic>
#include <cstdio>

namespace Quorvant {

namespace {
std::atomic<bool> g_busy{false}; // a thread is inside the engine
thread_local bool t_inside = false; // ... and it is this one
} // namespace

EngineEntry::EngineEntry() noexcept
{
    if (t_inside) {
        admitted_ = true;
        return;
    }
    if (g_busy.exchange(true, std::memory_order_acquire))
        return;
    t_inside = true;
    admitted_ = claimed_ = true;
}

EngineEntry::~EngineEntry()
{
    if (!claimed_)
        return;
    t_inside = false;
    g_busy.store(false, std::memory_order_release);
}

void ReportRefusal(const char* function) noexcept
{
    // Standard error, not the diagnostics channel: that belongs to the
    // thread inside the engine, and one fprintf keeps the line whole.
    std::fprintf(stderr, "%s: refused, another thread is inside the engine (one thread at a time)\n",
                 function ? function : "qvt");
}

} // namespace Quorvant
