#include "api/HostDiagnostics.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <mutex>

namespace Quorvant {

namespace {

// Hands a piece to the host in pieces an int can count (a piece that long
// does not occur, but its length is a size_t).
void Hand(const HostDiagnostics& host, const char* text, std::size_t length)
{
    do {
        const std::size_t part = std::min<std::size_t>(length, INT_MAX);
        host.fn(text, static_cast<int>(part), host.user);
        text += part;
        length -= part;
    } while (length > 0);
}

void ToEngineHost(const char* text, std::size_t length, void* user)
{
    const HostDiagnostics host = *static_cast<const HostDiagnostics*>(user);
    if (host.fn)
        Hand(host, text, length);
}

constinit std::mutex g_processLock;
constinit HostDiagnostics g_process;

void ToProcessHost(const char* text, std::size_t length, void*)
{
    const HostDiagnostics host = ProcessHostDiagnostics();
    if (host.fn)
        Hand(host, text, length);
    else
        std::fwrite(text, 1, length, stdout);
}

} // namespace

DiagnosticChannel ChannelTo(HostDiagnostics* host)
{
    DiagnosticChannel channel;
    if (host->fn) {
        channel.sink = &ToEngineHost;
        channel.user = host;
    }
    return channel;
}

DiagnosticChannel NewEngineChannel(HostDiagnostics* host)
{
    if (host->fn)
        return ChannelTo(host);
    DiagnosticChannel channel;
    GetDiagnosticSink(&channel.sink, &channel.user);
    return channel;
}

HostDiagnostics ProcessHostDiagnostics()
{
    const std::lock_guard<std::mutex> lock(g_processLock);
    return g_process;
}

void SetProcessHostDiagnostics(const HostDiagnostics& host)
{
    {
        const std::lock_guard<std::mutex> lock(g_processLock);
        g_process = host;
    }
    // Lines printed outside every engine follow it too.
    SetProcessDiagnosticSink(host.fn ? &ToProcessHost : nullptr, nullptr);
}

} // namespace Quorvant
