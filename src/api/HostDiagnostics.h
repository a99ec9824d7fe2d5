#pragma once
// The host's diagnostic callbacks (qvtSetDiagnosticFn and its twin): the
// callback a host gave for an engine, or for the process, and the channel
// that sends an engine's lines to it.
#include <cstdint>

#include "QuorvantEngine.h"
#include "platform/Diagnostics.h"

namespace Quorvant {

// A host's callback and its user value; a null callback: standard output.
struct HostDiagnostics {
    qvtDiagnosticCallback fn = nullptr;
    std::uintptr_t user = 0;
};

// The channel that hands an engine's lines to host->fn (standard output when
// it is null). host must outlive the channel: each handle holds its own.
DiagnosticChannel ChannelTo(HostDiagnostics* host);
// The channel a new engine for host starts on: ChannelTo(host) when the host
// gave a callback, else the calling thread's current channel (standard output
// unless code linked with the layers redirected it).
DiagnosticChannel NewEngineChannel(HostDiagnostics* host);

// The callback new engines start from, and the one the lines printed outside
// every engine go to. Any thread may read or set it.
HostDiagnostics ProcessHostDiagnostics();
void SetProcessHostDiagnostics(const HostDiagnostics& host);

} // namespace Quorvant
