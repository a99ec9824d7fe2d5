// The engine's diagnostic lines sent to a host's callbacks, through the
// shared library as a host sees it: the diagnostics host runs in a fresh
// process, and its standard output is read apart from what its callbacks got.
#include <string>

#include "IoTestSupport.h"
#include "ProcessRunner.h"
#include "TestSupport.h"

namespace {

using QuorvantTest::CommandRun;

int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

constexpr const char* kAttach = "DllMain called with reason: 1 (DLL_PROCESS_ATTACH)\n";
constexpr const char* kDetach = "DllMain called with reason: 0 (DLL_PROCESS_DETACH)\n";
// The line each engine's own change prints.
constexpr const char* kDefaultChange = "WarpSharpStrength: Set to 2.5        (f)\n";
constexpr const char* kChangeOfA = "DoGSigma       : Set to 1.25       (f)\n";
constexpr const char* kChangeOfB = "QuantLevels    : Set to 5          (u)\n";

TEST(DiagnosticsCallback, EachEngineLinesReachItsOwnCallbackAndNothingReachesStandardOutput)
{
    const QuorvantTest::ScratchDir dir;
    const CommandRun run = QuorvantTest::RunCommand(
        {QUORVANT_DIAGNOSTICS_HOST, QUORVANT_ENGINE_LIBRARY, dir.Path(), QuorvantTest::PhotoPath("chelsea.png")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Has(run.err, "= calls 1 null engine 0\n")) << run.err;
    EXPECT_TRUE(Has(run.err, "qvtEngineSetDiagnosticFn: refused, no engine was given (the handle is null)\n"));
    // Every piece whole lines, each on the thread that called (engine a's
    // work ran on a thread of its own), for all three callbacks.
    EXPECT_EQ(Count(run.err, " stray 0 unterminated 0\n"), 3) << run.err;

    // Standard output: the library's load lines, then nothing while the
    // callbacks are in place, then the default engine's lines once more.
    const std::size_t loaded = run.out.find("= loaded\n");
    const std::size_t restored = run.out.find("= restored\n");
    ASSERT_NE(loaded, std::string::npos) << run.out;
    ASSERT_NE(restored, std::string::npos) << run.out;
    EXPECT_EQ(run.out.rfind(kAttach, 0), 0u);
    EXPECT_EQ(restored, loaded + 9) << run.out.substr(loaded, restored - loaded);
    const std::string after = run.out.substr(restored + 11);
    EXPECT_EQ(after.rfind("Reload         : Set to TRUE       (b)\n", 0), 0u) << after;
    EXPECT_EQ(Count(after, kDetach), 1) << "the unload's lines are on standard output again";

    // The process callback: the creation lines of both engines made after it
    // was set, and the default engine's work; none of the other engines'.
    const std::string process = QuorvantTest::ReadText(dir.File("process.txt"));
    EXPECT_EQ(process.rfind(kAttach, 0), 0u);
    EXPECT_EQ(Count(process, kAttach), 2);
    EXPECT_EQ(Count(process, kDetach), 0);
    EXPECT_TRUE(Has(process, kDefaultChange));
    EXPECT_FALSE(Has(process, kChangeOfA) || Has(process, kChangeOfB));

    // Engine a: its change, its restart (a detach and an attach) and its end.
    const std::string a = QuorvantTest::ReadText(dir.File("a.txt"));
    EXPECT_TRUE(Has(a, kChangeOfA));
    EXPECT_EQ(Count(a, kAttach), 1);
    EXPECT_EQ(Count(a, kDetach), 2);
    EXPECT_FALSE(Has(a, kChangeOfB) || Has(a, kDefaultChange));
    // Engine b: its change and its end.
    const std::string b = QuorvantTest::ReadText(dir.File("b.txt"));
    EXPECT_TRUE(Has(b, kChangeOfB));
    EXPECT_EQ(Count(b, kAttach), 0);
    EXPECT_EQ(Count(b, kDetach), 1);
    EXPECT_FALSE(Has(b, kChangeOfA) || Has(b, kDefaultChange));
}

// A host that defines qvtDiagnosticFnAtLoad gets even the lines of the
// library's load, so nothing of the engine's reaches standard output until it
// takes its callbacks away; the lines of the unload go to it too.
TEST(DiagnosticsCallback, TheLoadLinesReachTheCallbackTheHostGivesAtLoad)
{
    const QuorvantTest::ScratchDir dir;
    const CommandRun run = QuorvantTest::RunCommand({QUORVANT_DIAGNOSTICS_HOST, QUORVANT_ENGINE_LIBRARY, dir.Path(),
                                                     QuorvantTest::PhotoPath("chelsea.png"), "at-load"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind("= loaded\n= restored\nReload ", 0), 0u) << run.out.substr(0, 200);
    EXPECT_EQ(Count(run.err, " stray 0 unterminated 0\n"), 4) << run.err;
    const std::string load = QuorvantTest::ReadText(dir.File("load.txt"));
    EXPECT_EQ(load.rfind(kAttach, 0), 0u);
    EXPECT_EQ(Count(load, kAttach), 1);
    EXPECT_EQ(Count(load, kDetach), 0);
    // The engines made later start from the process callback, not this one.
    EXPECT_EQ(Count(QuorvantTest::ReadText(dir.File("process.txt")), kAttach), 2);
}

} // namespace
