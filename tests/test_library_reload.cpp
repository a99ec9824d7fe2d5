// The library loaded, used and unloaded a hundred times in one process, as a
// plug-in host does: nothing may crash, no thread of the engine may outlive
// dlclose, and memory must stay flat.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "ProcessRunner.h"
#include "TestSupport.h"

namespace {

struct Cycle {
    int number = 0, set = 0, load = 0, callbacks = 0, width = 0, height = 0;
    int threadsLoaded = 0, threadsAfter = 0, closed = -1;
    long rssKb = 0;
};

struct ReloadRun {
    int exitCode = -1;
    std::string out;
    int baseline = -1;
    std::vector<Cycle> cycles;
    bool done = false;
};

ReloadRun RunReloadHost(int cycles, int threads)
{
    const QuorvantTest::CommandRun command = QuorvantTest::RunCommand(
        {QUORVANT_RELOAD_HOST, QUORVANT_ENGINE_LIBRARY, QuorvantTest::SourceDir() + "/samples/coffee.png",
         std::to_string(cycles), std::to_string(threads)});
    ReloadRun run;
    run.exitCode = command.exitCode;
    run.out = command.out + command.err;
    std::istringstream lines(command.out);
    for (std::string line; std::getline(lines, line);) {
        Cycle c;
        if (std::sscanf(line.c_str(), "= baseline threads %d", &run.baseline) == 1)
            continue;
        if (std::sscanf(line.c_str(),
                        "= cycle %d set %d load %d callbacks %d picture %d x %d threads loaded %d after %d closed %d "
                        "rss %ld",
                        &c.number, &c.set, &c.load, &c.callbacks, &c.width, &c.height, &c.threadsLoaded,
                        &c.threadsAfter, &c.closed, &c.rssKb) == 10)
            run.cycles.push_back(c);
        else if (line == "= done")
            run.done = true;
    }
    return run;
}

// The last part of the host's output, for a failure message.
std::string Tail(const std::string& text)
{
    return text.size() <= 3000 ? text : "..." + text.substr(text.size() - 3000);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true; // freed memory sits in the sanitizer's quarantine
#else
constexpr bool kSanitized = false;
#endif

TEST(LibraryReload, HundredCyclesLeaveNoThreadAndNoMemoryBehind)
{
    constexpr int kCycles = 100;
    constexpr int kThreads = 4;
    const ReloadRun run = RunReloadHost(kCycles, kThreads);
    ASSERT_EQ(run.exitCode, 0) << Tail(run.out);
    ASSERT_TRUE(run.done) << Tail(run.out);
    ASSERT_EQ(run.cycles.size(), std::size_t{kCycles}) << Tail(run.out);
    ASSERT_GT(run.baseline, 0);

    for (const Cycle& c : run.cycles) {
        SCOPED_TRACE("cycle " + std::to_string(c.number));
        EXPECT_EQ(c.set, 1);
        EXPECT_EQ(c.load, 1);
        EXPECT_EQ(c.callbacks, 1);
        EXPECT_EQ(c.width, 600);
        EXPECT_EQ(c.height, 400);
        // The caller takes part in every loop, so four threads are the host's
        // own thread and three workers, alive while the library is loaded.
        EXPECT_EQ(c.threadsLoaded, run.baseline + kThreads - 1);
        EXPECT_EQ(c.threadsAfter, run.baseline);
        EXPECT_EQ(c.closed, 0);
    }

    // Growth from the tenth cycle to the last: the first cycles warm up the
    // allocator and the loader's caches. Not measured under the address
    // sanitizer, whose quarantine holds on to freed memory; its leak checker
    // covers that build instead.
    const long grownKb = run.cycles.back().rssKb - run.cycles[9].rssKb;
    if (!kSanitized) {
        EXPECT_LT(grownKb, 8 * 1024) << "VmRSS after cycle 10: " << run.cycles[9].rssKb << " kB, after cycle "
                                     << kCycles << ": " << run.cycles.back().rssKb << " kB";
    }
}

// With one thread the loops run on the caller alone and no worker is started.
TEST(LibraryReload, OneThreadStartsNoWorker)
{
    const ReloadRun run = RunReloadHost(3, 1);
    ASSERT_EQ(run.exitCode, 0) << Tail(run.out);
    ASSERT_EQ(run.cycles.size(), 3u) << Tail(run.out);
    for (const Cycle& c : run.cycles) {
        EXPECT_EQ(c.callbacks, 1);
        EXPECT_EQ(c.threadsLoaded, run.baseline);
        EXPECT_EQ(c.threadsAfter, run.baseline);
    }
}

} // namespace
