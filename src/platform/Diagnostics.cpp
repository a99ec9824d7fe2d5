#include "platform/Diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace Quorvant {

namespace {
constinit DiagnosticChannel g_processChannel;
constinit DiagnosticChannel* g_current = &g_processChannel;

void Emit(const char* text, std::size_t length)
{
    if (g_current->sink)
        g_current->sink(text, length, g_current->user);
    else
        std::fwrite(text, 1, length, stdout);
}
} // namespace

DiagnosticChannel* UseDiagnosticChannel(DiagnosticChannel* channel)
{
    DiagnosticChannel* previous = g_current;
    g_current = channel ? channel : &g_processChannel;
    return previous;
}

void SetDiagnosticSink(DiagnosticSink sink, void* user)
{
    g_current->sink = sink;
    g_current->user = user;
}

void GetDiagnosticSink(DiagnosticSink* sink, void** user)
{
    *sink = g_current->sink;
    *user = g_current->user;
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
