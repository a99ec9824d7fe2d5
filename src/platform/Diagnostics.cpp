#include "platform/Diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace Quorvant {

namespace {
constinit DiagnosticChannel g_processChannel;
// Per thread: each thread that works for an engine makes that engine's
// channel current for as long as it does.
constinit thread_local DiagnosticChannel* t_current = nullptr;

DiagnosticChannel& Current() { return t_current ? *t_current : g_processChannel; }

void Emit(const char* text, std::size_t length)
{
    const DiagnosticChannel& channel = Current();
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

void SetDiagnosticSink(DiagnosticSink sink, void* user)
{
    Current().sink = sink;
    Current().user = user;
}

void GetDiagnosticSink(DiagnosticSink* sink, void** user)
{
    *sink = Current().sink;
    *user = Current().user;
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
    Emit(text, std::strlen(text));
    Emit("\n", 1);
}

} // namespace Quorvant
