#pragma once
// The engines the exported functions drive: the default engine, made when the
// library is loaded, remade by qvtRestart and destroyed when it is unloaded,
// and the engines hosts make with qvtCreateEngine, each behind a handle.
#include <atomic>
#include <memory>
#include <thread>

#include "QuorvantEngine.h"
#include "api/HostDiagnostics.h"
#include "session/Engine.h"

// The handle of the public header: one engine and the thread inside it.
struct qvtEngine {
    std::unique_ptr<Quorvant::Engine> engine; // null only for the stand-in below
    std::atomic<std::thread::id> owner{};     // the thread inside, or none
    Quorvant::HostDiagnostics diagnostics;    // where the engine's lines go
};

namespace Quorvant {

// The handle of the default engine. Where the library's load hook did not run
// (the layers linked statically) it is a stand-in without an engine, whose
// calls run on whatever the calling thread has current.
qvtEngine* DefaultEngine();

// The stages of the engine the calling thread is inside; all null when it is
// inside none, or inside the stand-in.
EngineStages& Stages();

// A new engine behind a new handle, its lines going where the process's
// diagnostic callback sends them; the calling thread's current engine, if
// any, stays current. Null, with one line on standard error, when it cannot
// be built.
qvtEngine* CreateEngine();
// Destroys the engine and its handle; the caller holds the handle.
void DestroyEngine(qvtEngine* handle);
// Destroys the handle's engine and builds a fresh one in its place, as an
// unload and a load of the library would (its lines still going where the
// handle sends them); the caller is inside the handle.
void RestartEngine(qvtEngine& handle);

// The bodies of the library's load and unload hooks. The unload destroys the
// engines the host left behind too.
void LibraryAttach();
void LibraryDetach();
// Destroys the default engine and makes a fresh one, as an unload and a load
// of the library would.
void LibraryRestart();
// Releases the process-wide registries; called by the unload hook after the
// engines are gone.
void ReleaseLibraryStorage();

} // namespace Quorvant
