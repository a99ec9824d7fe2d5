// libFuzzer target: picture files through the image-file layer's
// LoadImageFile (see FuzzHarness.h for how an input becomes a file).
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
    if (g_folder.empty()) {
        std::fprintf(g_report, "fuzz_picture_file: cannot make a scratch folder under TMPDIR or /tmp\n");
        std::exit(1);
    }
    Quorvant::Fuzz::StartQuietly();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Quorvant::Fuzz::PictureOutcome outcome = Quorvant::Fuzz::LoadPictureInput(data, size, g_folder);
    if (outcome.written && !outcome.clean) {
        std::fprintf(g_report, "fuzz_picture_file: LoadImageFile broke its promise: %s\n", outcome.detail.c_str());
        std::fflush(g_report);
        std::abort();
    }
    return 0;
}
