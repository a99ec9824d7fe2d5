// Binds the engine's load and unload to the ELF loader's library constructor
// and destructor. Only the shared library contains this file.
#include "api/Library.h"

namespace {

__attribute__((constructor)) void QuorvantLibraryLoaded()
{
    try {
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
}

} // namespace
