#pragma once
// The engine's diagnostics channel. Every line the engine prints goes through
// these functions, so that a host (or a test) can redirect or capture all of
// it in one place. By default the text goes to standard output unchanged.
#include <cstddef>

namespace Quorvant {

// Receives each piece of diagnostic text exactly as it would have been written:
// one Print or PrintLine, which ends with a line feed (a piece may hold more
// than one line).
using DiagnosticSink = void (*)(const char* text, std::size_t length, void* user);

// Where the diagnostics of one engine go. Each engine owns a channel and makes
// it current on the thread that uses the engine, for as long as it does;
// a thread without one uses a process-wide channel.
struct DiagnosticChannel {
    DiagnosticSink sink = nullptr; // null: standard output
    void* user = nullptr;
};
// Makes channel current on the calling thread (null: the process-wide one)
// and returns the previous one (null when it was the process-wide one).
DiagnosticChannel* UseDiagnosticChannel(DiagnosticChannel* channel);

// Install a sink in the current channel; a null sink restores standard output.
void SetDiagnosticSink(DiagnosticSink sink, void* user);
// Install a sink in the process-wide channel, whatever channel is current on
// the calling thread (the process-wide channel may be read by other threads
// at the same time: it is changed under a lock).
void SetProcessDiagnosticSink(DiagnosticSink sink, void* user);
// The sink in place now (null for standard output), to restore it later.
void GetDiagnosticSink(DiagnosticSink* sink, void** user);

// printf-style output to the diagnostics channel.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// puts-style output: the text followed by a line feed.
void PrintLine(const char* text);

} // namespace Quorvant
