// Several engines in one process, through the shared library as a host sees
// it: each test runs the multi-engine host in a fresh process.
#include <sstream>
#include <string>
#include <vector>

#include "IoTestSupport.h"
#include "PictureFiles.h"
#include "ProcessRunner.h"
#include "TestSupport.h"

namespace {

using QuorvantTest::CommandRun;
using QuorvantTest::RunCommand;

CommandRun RunEnginesHost(const std::vector<std::string>& arguments)
{
    std::vector<std::string> args = {QUORVANT_ENGINES_HOST, QUORVANT_ENGINE_LIBRARY};
    args.insert(args.end(), arguments.begin(), arguments.end());
    return RunCommand(args);
}

// The host's own result lines ("= ..."), without the "= ".
std::vector<std::string> Results(const std::string& out)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("= ", 0) == 0)
            lines.push_back(line.substr(2));
    return lines;
}

std::string Line(const std::vector<std::string>& lines, const std::string& start)
{
    for (const std::string& line : lines)
        if (line.rfind(start, 0) == 0)
            return line;
    return "<no line " + start + ">";
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true; // freed memory sits in the sanitizer's quarantine
#else
constexpr bool kSanitized = false;
#endif

// Four looks on four engines, each made, run and destroyed in a thread of its
// own, all at once, give the pictures the same looks give one after another on
// the default engine, and the command's.
TEST(EngineHandles, FourEnginesInFourThreadsEqualTheDefaultEngineAndTheCommand)
{
    const QuorvantTest::ScratchDir dir;
    const std::string picture = QuorvantTest::PhotoPath("chelsea.png");
    const std::string looks = QuorvantTest::SourceDir() + "/looks/";
    const std::vector<std::string> look = {"-", looks + "comic.xml", looks + "edges.xml", looks + "watercolour.xml"};
    std::vector<std::string> args = {"looks", dir.Path(), picture};
    args.insert(args.end(), look.begin(), look.end());
    const CommandRun run = RunEnginesHost(args);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::vector<std::string> lines = Results(run.out);

    std::vector<std::string> finals;
    for (std::size_t i = 0; i < look.size(); ++i) {
        SCOPED_TRACE(look[i]);
        const std::string n = std::to_string(i);
        EXPECT_EQ(Line(lines, "default " + n), "default " + n + " load 1 look 1 save 1");
        EXPECT_EQ(Line(lines, "engine " + n), "engine " + n + " made 1 load 1 look 1 save 1");
        const std::string engine = QuorvantTest::ReadText(dir.File("engine-" + n + ".png"));
        ASSERT_FALSE(engine.empty());
        EXPECT_TRUE(engine == QuorvantTest::ReadText(dir.File("default-" + n + ".png")))
            << "the engine's picture differs from the default engine's";

        std::vector<std::string> command = {QUORVANT_COMMAND, picture, "-o", dir.File("command-" + n + ".png")};
        if (look[i] != "-")
            command.insert(command.end(), {"--look", look[i]});
        const CommandRun made = RunCommand(command);
        ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
        const QuorvantTest::RawPicture ours = QuorvantTest::ReadPng(dir.File("engine-" + n + ".png"));
        const QuorvantTest::RawPicture theirs = QuorvantTest::ReadPng(dir.File("command-" + n + ".png"));
        EXPECT_EQ(ours.width, theirs.width);
        EXPECT_EQ(ours.height, theirs.height);
        EXPECT_TRUE(ours.samples == theirs.samples) << "the engine's picture differs from the command's";
        finals.push_back(engine);
    }
    // The looks really differ, so each engine ran its own.
    for (std::size_t i = 0; i < finals.size(); ++i)
        for (std::size_t j = i + 1; j < finals.size(); ++j)
            EXPECT_NE(finals[i], finals[j]) << "looks " << i << " and " << j << " gave one picture";
}

// Engines made, used and destroyed in a loop leave no memory and, once the
// library is unloaded, no thread behind; engines left alive go with the unload.
TEST(EngineHandles, EnginesMadeAndDestroyedInALoopLeaveNothingBehind)
{
    const CommandRun run = RunEnginesHost({"cycle", "60", QuorvantTest::PhotoPath("chelsea.png")});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::vector<std::string> lines = Results(run.out);
    EXPECT_EQ(Line(lines, "cycle"), "cycle 60 failures 0");
    EXPECT_EQ(Line(lines, "left"), "left 1 1");

    int before = -1, loaded = -1, after = -1;
    ASSERT_EQ(
        std::sscanf(Line(lines, "threads before").c_str(), "threads before load %d while loaded %d", &before, &loaded),
        2);
    ASSERT_EQ(std::sscanf(Line(lines, "threads after").c_str(), "threads after unload %d", &after), 1);
    // The tests run with four threads: the host's and three shared workers,
    // however many engines there were.
    EXPECT_EQ(loaded, before + 3);
    EXPECT_EQ(after, before);

    // Heap in use after five cycles and after sixty: one engine's picture is
    // megabytes, its parameters kilobytes. The sanitizer's build has its own
    // allocator (mallinfo reads nothing there) and its leak checker instead.
    unsigned long early = 0, end = 0;
    ASSERT_EQ(std::sscanf(Line(lines, "heap").c_str(), "heap after 5 %lu at end %lu", &early, &end), 2);
    if (!kSanitized) {
        EXPECT_GT(early, 0u);
        EXPECT_LT(end, early + 64 * 1024) << "heap in use grew from " << early << " to " << end << " bytes";
    }
}

// A host that exits with an engine it never destroyed, and the library still
// loaded, leaves the engine to the library's unload at exit; the sanitizer's
// build sees any use of what static destruction already freed.
TEST(EngineHandles, AnEngineLeftAtExitIsTornDownCleanly)
{
    const CommandRun run = RunEnginesHost({"leave"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(Line(Results(run.out), "left"), "left 1");
    EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
}

// An engine held by one thread refuses the others, while another engine and
// the default engine go on being used from them.
TEST(EngineHandles, AHeldEngineRefusesOthersWhileOtherEnginesWork)
{
    const CommandRun run = RunEnginesHost({"side", QuorvantTest::PhotoPath("chelsea.png")});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::vector<std::string> lines = Results(run.out);
    EXPECT_EQ(Line(lines, "held engine:"), "held engine: set 0 loaded 0");
    EXPECT_EQ(Line(lines, "other engine: load"), "other engine: load 1 set 1 loaded 1");
    EXPECT_EQ(Line(lines, "other engine: DoGSigma"), "other engine: DoGSigma 1 '2.75'");
    EXPECT_EQ(Line(lines, "default engine: set"), "default engine: set 1");
    EXPECT_EQ(Line(lines, "default engine: DoGSigma"), "default engine: DoGSigma '2.25'");
    EXPECT_EQ(Line(lines, "null engine"), "null engine: set 0");
    // The held engine kept its own value and finished its load; the refused
    // destroy left it usable.
    EXPECT_EQ(Line(lines, "held engine afterwards"), "held engine afterwards: load 1 DoGSigma '2'");
    // A pixel limit set on one engine refuses its picture and leaves the other's alone.
    EXPECT_EQ(Line(lines, "limit"), "limit 1 held load 0 why 1 other load 1 why 0 ''");
    EXPECT_NE(Line(lines, "held why:").find("pixels"), std::string::npos) << Line(lines, "held why:");
    for (const char* refusal :
         {"qvtEngineSetParameterFloat: refused, another thread is inside the engine (one thread at a time)\n",
          "qvtEngineImageLoaded: refused, another thread is inside the engine (one thread at a time)\n",
          "qvtDestroyEngine: refused, a thread is inside the engine\n",
          "qvtEngineSetParameterFloat: refused, no engine was given (the handle is null)\n"})
        EXPECT_NE(run.err.find(refusal), std::string::npos) << "missing on standard error: " << refusal;
}

} // namespace
