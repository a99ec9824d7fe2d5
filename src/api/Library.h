#pragma once
// The engine the exported functions drive: one default engine, made when the
// library is loaded, remade by qvtRestart and destroyed when it is unloaded.
#include "session/Engine.h"

namespace Quorvant {

// The stages of the default engine; all null when there is none.
EngineStages& Stages();

// The bodies of the library's load and unload hooks.
void LibraryAttach();
void LibraryDetach();
// Destroys the default engine and makes a fresh one, as an unload and a load
// of the library would.
void LibraryRestart();
// Releases the process-wide registries; called by the unload hook after the
// default engine is gone.
void ReleaseLibraryStorage();

} // namespace Quorvant
