#include "api/Library.h"

#include <cstdio>
#include <exception>
#include <mutex>
#include <set>

#include "api/ExportGuard.h"
#include "framework/ProcessRegistry.h"
#include "parameters/ParameterContext.h"
#include "platform/LargeBuffers.h"
#include "platform/LibraryStorage.h"

namespace Quorvant {

namespace {

qvtEngine* g_default = nullptr;

// The handles made by CreateEngine and not yet destroyed, for the unload.
std::mutex& HandlesMutex()
{
    static constinit std::mutex mutex;
    return mutex;
}
// The engines a host made and has not destroyed. Kept out of static
// destruction: at process exit the library's destructors run before its
// unload hook, which still has to tear these engines down.
LibraryStorage<std::set<qvtEngine*>> g_handles;

std::set<qvtEngine*>& Handles() { return g_handles.Get(); }

qvtEngine& StandIn()
{
    static qvtEngine none;
    return none;
}

// Destroys the engine with the calling thread's current state kept.
void DeleteEngine(qvtEngine& handle)
{
    const EngineScope keep(nullptr);
    handle.engine.reset();
}

} // namespace

qvtEngine* DefaultEngine() { return g_default ? g_default : &StandIn(); }

EngineStages& Stages()
{
    static EngineStages none;
    qvtEngine* handle = EngineInside();
    return handle && handle->engine ? handle->engine->Stages() : none;
}

qvtEngine* CreateEngine()
{
    try {
        auto handle = std::make_unique<qvtEngine>();
        {
            const EngineScope keep(nullptr);
            handle->diagnostics = ProcessHostDiagnostics();
            handle->engine = std::make_unique<Engine>(NewEngineChannel(&handle->diagnostics));
        }
        const std::lock_guard<std::mutex> lock(HandlesMutex());
        Handles().insert(handle.get());
        return handle.release();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qvtCreateEngine: the engine could not be built: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "qvtCreateEngine: the engine could not be built\n");
    }
    return nullptr;
}

void DestroyEngine(qvtEngine* handle)
{
    {
        const std::lock_guard<std::mutex> lock(HandlesMutex());
        Handles().erase(handle);
    }
    DeleteEngine(*handle);
    delete handle;
}

void RestartEngine(qvtEngine& handle)
{
    // The fresh engine's lines go where the old one's went.
    const DiagnosticChannel channel = handle.engine ? handle.engine->Diagnostics() : DiagnosticChannel{};
    {
        // The next picture's buffers are most likely those of the last one.
        const KeepReleasedBuffers keep;
        handle.engine.reset();
    }
    handle.engine = std::make_unique<Engine>(channel);
}

void LibraryAttach()
{
    if (g_default)
        return;
    // The default engine stays current on the loading thread, as code linked
    // with the layers expects after an attach.
    auto handle = std::make_unique<qvtEngine>();
    handle->diagnostics = ProcessHostDiagnostics();
    handle->engine = std::make_unique<Engine>(NewEngineChannel(&handle->diagnostics));
    g_default = handle.release();
}

void LibraryDetach()
{
    std::set<qvtEngine*> left;
    {
        const std::lock_guard<std::mutex> lock(HandlesMutex());
        left.swap(Handles());
    }
    for (qvtEngine* handle : left) {
        DeleteEngine(*handle);
        delete handle;
    }
    {
        const std::lock_guard<std::mutex> lock(HandlesMutex());
        g_handles.Release();
    }
    if (g_default) {
        g_default->engine.reset();
        delete g_default;
        g_default = nullptr;
    }
}

void LibraryRestart()
{
    if (g_default)
        RestartEngine(*g_default);
    else
        LibraryAttach();
}

void ReleaseLibraryStorage()
{
    ReleaseProcessParameters();
    ReleaseProcessRegistry();
}

} // namespace Quorvant
