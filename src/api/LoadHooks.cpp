// Binds the engine's load and unload to the ELF loader's library constructor
// and destructor. Only the shared library contains this file.
#include "QuorvantEngine.h"
#include "api/HostDiagnostics.h"
#include "api/Library.h"
#include "platform/LargeBuffers.h"
#include "platform/ThreadPool.h"

// The host's, if it defines one: found through the dynamic symbols, so weak
// and of default visibility.
extern "C" __attribute__((weak, visibility("default"))) qvtDiagnosticCallback qvtDiagnosticFnAtLoad(uintptr_t* user);

namespace {

// Where the host wants the lines of the load itself to go.
void AskTheHost()
{
    if (!qvtDiagnosticFnAtLoad)
        return;
    uintptr_t user = 0;
    const qvtDiagnosticCallback fn = qvtDiagnosticFnAtLoad(&user);
    Quorvant::SetProcessHostDiagnostics(Quorvant::HostDiagnostics{fn, user});
}

__attribute__((constructor)) void QuorvantLibraryLoaded()
{
    try {
        // The loading thread is left without an engine current: every
        // exported function makes its own engine current for the call.
        const Quorvant::EngineScope keep(nullptr);
        AskTheHost();
        Quorvant::LibraryAttach();
    } catch (...) {
        // The loader offers no failure path; the stages report later.
    }
}

__attribute__((destructor)) void QuorvantLibraryUnloaded()
{
    try {
        Quorvant::LibraryDetach();
    } catch (...) {}
    Quorvant::ReleaseLibraryStorage();
    Quorvant::ReleaseKeptPictureBuffers();
    // The workers run the library's code: every one is joined before the
    // loader unmaps it.
    try {
        Quorvant::StopThreadPool();
    } catch (...) {}
}

} // namespace
