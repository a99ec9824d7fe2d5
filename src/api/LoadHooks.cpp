// Binds the engine's load and unload to the ELF loader's library constructor
// and destructor. Only the shared library contains this file.
#include "api/Library.h"
#include "platform/ThreadPool.h"

namespace {

__attribute__((constructor)) void QuorvantLibraryLoaded()
{
    try {
        // The loading thread is left without an engine current: every
        // exported function makes its own engine current for the call.
        const Quorvant::EngineScope keep(nullptr);
        Quorvant::LibraryAttach();
    } catch (...) {
        // The loader offers no failure path; the stages report later.
    }
}

__attribute__((destructor)) void QuorvantLibraryUnloaded()
{
    try {
        Quorvant::LibraryDetach();
    } catch (...) {
    }
    Quorvant::ReleaseLibraryStorage();
    // The workers run the library's code: every one is joined before the
    // loader unmaps it.
    try {
        Quorvant::StopThreadPool();
    } catch (...) {
    }
}

} // namespace
