// The exported functions that send an engine's diagnostic lines to a host's
// callback instead of standard output.
#include "QuorvantEngine.h"
#include "api/ExportGuard.h"
#include "api/HostDiagnostics.h"
#include "api/Library.h"

using namespace Quorvant;

namespace {

// Called inside the handle's engine: its channel is the current one.
int SendTo(qvtEngine& handle, qvtDiagnosticCallback fn, uintptr_t user)
{
    handle.diagnostics = HostDiagnostics{fn, user};
    const DiagnosticChannel channel = ChannelTo(&handle.diagnostics);
    SetDiagnosticSink(channel.sink, channel.user);
    return 1;
}

} // namespace

extern "C" {

QVT_API int qvtSetDiagnosticFn(qvtDiagnosticCallback fn, uintptr_t user)
{
    return Guard([&] {
        SetProcessHostDiagnostics(HostDiagnostics{fn, user});
        qvtEngine* handle = EngineInside();
        return handle && handle->engine ? SendTo(*handle, fn, user) : 1;
    });
}

QVT_API int qvtEngineSetDiagnosticFn(qvtEngine* engine, qvtDiagnosticCallback fn, uintptr_t user)
{
    return GuardEngine(engine, [&] { return SendTo(*engine, fn, user); });
}

} // extern "C"
