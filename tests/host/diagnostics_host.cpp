// A host that sends the library's diagnostic lines to callbacks of its own,
// used by the tests: it loads the shared library with dlopen and runs
//
//   diagnostics_host LIBRARY DIR PICTURE [at-load]
//
// The library's load lines reach standard output, or with at-load the
// callback this host's qvtDiagnosticFnAtLoad gives (written to DIR/load.txt);
// then "= loaded" marks where the callbacks take over. The
// process callback gets the default engine's lines and those of two engines
// made after it was set; then each engine is given a callback of its own and
// used (engine a on a thread of its own, changing DoGSigma; engine b changing
// QuantLevels; the default engine changing WarpSharpStrength), restarted and
// destroyed. "= restored" marks the callback taken away from the default
// engine, which then loads the picture once more. What each callback got is
// written to DIR/process.txt, DIR/a.txt, DIR/b.txt; result lines ("= ...")
// go to standard error, except the two markers.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "QuorvantEngine.h"

namespace {

void* g_library = nullptr;

template <typename Fn>
Fn Sym(const char* name)
{
    void* sym = dlsym(g_library, name);
    if (!sym) {
        std::fprintf(stderr, "= missing symbol %s\n", name);
        std::_Exit(3);
    }
    return reinterpret_cast<Fn>(sym);
}

#define QVT_SYM(name) const auto name = Sym<decltype(&::name)>(#name)

// What one callback received, and whether every piece came on the thread
// expected and ended with a line feed.
struct Received {
    std::string text;
    std::thread::id thread;
    int pieces = 0;
    int strayThread = 0;
    int unterminated = 0;
};

void Receive(const char* text, int length, uintptr_t user)
{
    Received& r = *reinterpret_cast<Received*>(user);
    r.text.append(text, static_cast<std::size_t>(length));
    ++r.pieces;
    if (std::this_thread::get_id() != r.thread)
        ++r.strayThread;
    if (length <= 0 || text[length - 1] != '\n')
        ++r.unterminated;
}

void Mark(const char* line)
{
    std::fflush(stdout);
    if (write(1, line, std::strlen(line)) < 0)
        std::_Exit(4);
}

// The callback for the library's load, when the host asks for one.
bool g_atLoad = false;
Received g_load;

bool Save(const std::string& path, const Received& r)
{
    std::ofstream(path, std::ios::binary) << r.text;
    std::fprintf(stderr, "= %s pieces %d stray %d unterminated %d\n", path.c_str(), r.pieces, r.strayThread,
                 r.unterminated);
    return true;
}

int Run(const std::string& dir, const char* picture)
{
    QVT_SYM(qvtSetDiagnosticFn);
    QVT_SYM(qvtEngineSetDiagnosticFn);
    QVT_SYM(qvtCreateEngine);
    QVT_SYM(qvtDestroyEngine);
    QVT_SYM(qvtLoadImage);
    QVT_SYM(qvtSetParameterFloat);
    QVT_SYM(qvtEngineLoadImage);
    QVT_SYM(qvtEngineSetParameterFloat);
    QVT_SYM(qvtEngineSetParameterUINT);
    QVT_SYM(qvtEngineRestart);

    Received process, a, b;
    process.thread = a.thread = b.thread = std::this_thread::get_id();
    Mark("= loaded\n");
    int ok = qvtSetDiagnosticFn(&Receive, reinterpret_cast<uintptr_t>(&process));
    qvtEngine* ea = qvtCreateEngine();
    qvtEngine* eb = qvtCreateEngine();
    ok &= ea && eb;
    ok &= qvtEngineSetDiagnosticFn(ea, &Receive, reinterpret_cast<uintptr_t>(&a));
    ok &= qvtEngineSetDiagnosticFn(eb, &Receive, reinterpret_cast<uintptr_t>(&b));
    ok &= qvtLoadImage(picture) & qvtSetParameterFloat("WarpSharpStrength", 2.5f);
    int threadOk = 0;
    std::thread worker([&] {
        a.thread = std::this_thread::get_id();
        threadOk =
            qvtEngineLoadImage(ea, picture) & qvtEngineSetParameterFloat(ea, "DoGSigma", 1.25f) & qvtEngineRestart(ea);
    });
    worker.join();
    a.thread = std::this_thread::get_id();
    ok &= threadOk;
    ok &= qvtEngineLoadImage(eb, picture) & qvtEngineSetParameterUINT(eb, "QuantLevels", 5);
    qvtDestroyEngine(ea);
    qvtDestroyEngine(eb);
    const int nullEngine = qvtEngineSetDiagnosticFn(nullptr, &Receive, 0);
    Mark("= restored\n");
    ok &= qvtSetDiagnosticFn(nullptr, 0);
    ok &= qvtLoadImage(picture);
    std::fflush(stdout);
    std::fprintf(stderr, "= calls %d null engine %d\n", ok, nullEngine);
    Save(dir + "/process.txt", process);
    Save(dir + "/a.txt", a);
    Save(dir + "/b.txt", b);
    if (g_atLoad)
        Save(dir + "/load.txt", g_load);
    return 0;
}

} // namespace

extern "C" __attribute__((visibility("default"))) qvtDiagnosticCallback qvtDiagnosticFnAtLoad(uintptr_t* user)
{
    g_load.thread = std::this_thread::get_id();
    *user = reinterpret_cast<uintptr_t>(&g_load);
    return g_atLoad ? &Receive : nullptr;
}

int main(int argc, char** argv)
{
    if (argc != 4 && !(argc == 5 && std::strcmp(argv[4], "at-load") == 0)) {
        std::fprintf(stderr, "usage: diagnostics_host LIBRARY DIR PICTURE [at-load]\n");
        return 2;
    }
    g_atLoad = argc == 5;
    g_library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!g_library) {
        std::fprintf(stderr, "= dlopen failed: %s\n", dlerror());
        return 3;
    }
    const int result = Run(argv[2], argv[3]);
    std::fflush(stdout);
    dlclose(g_library);
    return result;
}
