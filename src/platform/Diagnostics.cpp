#include "platform/Diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace Quorvant {

namespace {
// Read and changed by any thread that has no channel of its own, so only
// under its lock; the sink itself is called outside it.
constinit DiagnosticChannel g_processChannel;
constinit std::mutex g_processLock;
// Per thread: each thread that works for an engine makes that engine's
// channel current for as long as it does.
constinit thread_local DiagnosticChannel* t_current = nullptr;

DiagnosticChannel ProcessChannel()
{
    const std::lock_guard<std::mutex> lock(g_processLock);
    return g_processChannel;
}

void SetChannel(DiagnosticChannel* channel, DiagnosticSink sink, void* user)
{
    if (channel) {
        channel->sink = sink;
        channel->user = user;
        return;
    }
    const std::lock_guard<std::mutex> lock(g_processLock);
    g_processChannel.sink = sink;
    g_processChannel.user = user;
}

void Emit(const char* text, std::size_t length)
{
    const DiagnosticChannel channel = t_current ? *t_current : ProcessChannel();
    if (channel.sink)
        channel.sink(text, length, channel.user);
    else
        std::fwrite(text, 1, length, stdout);
}
} // namespace

DiagnosticChannel* UseDiagnosticChannel(DiagnosticChannel* channel)
{
    DiagnosticChannel* previous = t_current;
    t_current = channel;
    return previous;
}

void SetDiagnosticSink(DiagnosticSink sink, void* user) { SetChannel(t_current, sink, user); }

void SetProcessDiagnosticSink(DiagnosticSink sink, void* user) { SetChannel(nullptr, sink, user); }

void GetDiagnosticSink(DiagnosticSink* sink, void** user)
{
    const DiagnosticChannel channel = t_current ? *t_current : ProcessChannel();
    *sink = channel.sink;
    *user = channel.user;
}

void Print(const char* format, ...)
{
    char small[512];
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int needed = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (needed < 0) {
        va_end(copy);
        return;
    }
    if (static_cast<std::size_t>(needed) < sizeof small) {
        va_end(copy);
        Emit(small, static_cast<std::size_t>(needed));
        return;
    }
    std::vector<char> big(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(big.data(), big.size(), format, copy);
    va_end(copy);
    Emit(big.data(), static_cast<std::size_t>(needed));
}

void PrintLine(const char* text)
{
    // One piece, so that a sink receives the line whole.
    std::string line(text);
    line += '\n';
    Emit(line.data(), line.size());
}

} // namespace Quorvant
