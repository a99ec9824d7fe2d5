// libFuzzer target: look files through qvtLoadParameters, the library's load
// path with the replay of recorded iterations (see FuzzHarness.h).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "FuzzHarness.h"

namespace {
std::string g_folder;
// Standard error as it was at start-up: make fuzz closes the engine's own
// standard error (-close_fd_mask), and a broken promise must still be told.
std::FILE* g_report = stderr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const int saved = ::dup(2);
    if (std::FILE* report = saved >= 0 ? ::fdopen(saved, "w") : nullptr)
        g_report = report;
    g_folder = Quorvant::Fuzz::ScratchFolder();
    if (g_folder.empty() || !Quorvant::Fuzz::StartEngineWithPicture(g_folder)) {
        std::fprintf(g_report, "fuzz_look_file: cannot set up the engine with a picture in a scratch folder\n");
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Quorvant::Fuzz::LookOutcome outcome = Quorvant::Fuzz::LoadLookInput(data, size, g_folder);
    if (outcome.written && !outcome.clean) {
        std::fprintf(g_report, "fuzz_look_file: loading a look broke a promise: %s\n", outcome.detail.c_str());
        std::fflush(g_report);
        std::abort();
    }
    return 0;
}
