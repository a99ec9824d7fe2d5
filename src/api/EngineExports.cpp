// The exported functions that make and destroy engines behind handles.
#include <cstdio>
#include <thread>

#include "QuorvantEngine.h"
#include "api/ExportGuard.h"
#include "api/Library.h"

using namespace Quorvant;

extern "C" {

QVT_API qvtEngine* qvtCreateEngine(void) { return CreateEngine(); }

QVT_API void qvtDestroyEngine(qvtEngine* engine)
{
    if (!engine)
        return;
    try {
        // Claimed like any call, so that no other thread is inside while it
        // goes; a call from the engine's own callback is refused too, since
        // the stages that run it would be destroyed under it.
        std::thread::id none;
        if (!engine->owner.compare_exchange_strong(none, std::this_thread::get_id())) {
            std::fprintf(stderr, "qvtDestroyEngine: refused, a thread is inside the engine\n");
            return;
        }
        DestroyEngine(engine);
    } catch (...) {}
}

} // extern "C"
