#include "api/Library.h"

#include "framework/ProcessRegistry.h"
#include "parameters/ParameterContext.h"

namespace Quorvant {

namespace {
Engine* g_engine = nullptr;
} // namespace

EngineStages& Stages()
{
    static EngineStages none;
    return g_engine ? g_engine->Stages() : none;
}

void LibraryAttach()
{
    if (!g_engine)
        g_engine = new Engine();
}

void LibraryDetach()
{
    delete g_engine;
    g_engine = nullptr;
}

void LibraryRestart()
{
    LibraryDetach();
    LibraryAttach();
}

void ReleaseLibraryStorage()
{
    ReleaseProcessParameters();
    ReleaseProcessRegistry();
}

} // namespace Quorvant
