#include "platform/Diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace Quorvant {

namespace {
DiagnosticSink g_sink = nullptr;
void* g_sinkUser = nullptr;

void Emit(const char* text, std::size_t length)
{
    if (g_sink)
        g_sink(text, length, g_sinkUser);
    else
        std::fwrite(text, 1, length, stdout);
}
} // namespace

void SetDiagnosticSink(DiagnosticSink sink, void* user)
{
    g_sink = sink;
    g_sinkUser = user;
}

void GetDiagnosticSink(DiagnosticSink* sink, void** user)
{
    *sink = g_sink;
    *user = g_sinkUser;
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
