// The shared library as a host sees it: each test runs the scriptable host in
// a fresh process, which loads libQuorvantEngine.so with dlopen, and checks
// what the engine printed and what its functions returned.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "EngineHost.h"
#include "IoTestSupport.h"
#include "TestSupport.h"
#include "io/ImageFile.h"

using QuorvantTest::HostRun;
using QuorvantTest::PhotoPath;
using QuorvantTest::RunHost;

namespace {

// The "->Validate: Executing ...\n" lines of a text, as stage names in order.
std::vector<std::string> ExecutedStages(const std::string& text)
{
    std::vector<std::string> stages;
    std::regex line(R"(([A-Za-z]+) *->Validate: Executing \.\.\.\n)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
        stages.push_back((*it)[1]);
    return stages;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

const char* const kCreation = "Created process: LoadProcess\n"
                              "Reload         : Set to TRUE       (b)\n"
                              "SwapRedBlue    : Set to TRUE       (b)\n"
                              "Created process: DoGProcess\n"
                              "DoGScaleSurround: Set to 0.98125    (f)\n"
                              "DoGBlackValue  : Set to 0.2        (f)\n"
                              "DoGWhiteValue  : Set to 1          (f)\n"
                              "DoGZero        : Set to 0          (f)\n"
                              "DoGSoftness    : Set to 0.6        (f)\n"
                              "DoGShow        : Set to TRUE       (b)\n"
                              "Created process: DoGCSProcess\n"
                              "DoGSigma       : Set to 2          (f)\n"
                              "DoGUpdateInput : Set to TRUE       (b)\n"
                              "DoGFixAt       : Set to 0          (u)\n"
                              "Created process: BilateralProcess\n"
                              "BilatSigmaH    : Set to 3          (f)\n"
                              "BilatSigmaV    : Set to 4          (f)\n"
                              "BilatReset     : Set to TRUE       (b)\n"
                              "BilatIterate   : Set to TRUE       (b)\n"
                              "BilatIterations: Set to 0          (u)\n"
                              "Created process: SoftColorQuantizationProcess\n"
                              "QuantLevels    : Set to 8          (u)\n"
                              "QuantSobel     : Set to 4          (f)\n"
                              "QuantMin       : Set to 3          (f)\n"
                              "QuantRange     : Set to 2          (f)\n"
                              "QuantActive    : Set to TRUE       (b)\n"
                              "QuantColorShow : Set to TRUE       (b)\n"
                              "Created process: WarpSharpProcess\n"
                              "WarpSharpBlur  : Set to 0.04       (f)\n"
                              "WarpSharpStrength: Set to 0.001      (f)\n"
                              "WarpSharpUseOrlen: Set to FALSE      (b)\n"
                              "Created process: CopyOutProcess\n";

} // namespace

TEST(EngineLibrary, LoadOutputBuildsAndLinksTheGraphInOrder)
{
    const HostRun run = RunHost({"mark", "end"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const std::string load = run.Between("loading", "loaded");
    const std::string head = std::string("DllMain called with reason: 1 (DLL_PROCESS_ATTACH)\n") +
                             "SSE2 enabled for certain math functions.\n" + kCreation;
    ASSERT_EQ(load.substr(0, head.size()), head);

    // The listing: every parameter once, in byte order of names, prefixed by two spaces.
    std::vector<std::string> rest = Lines(load.substr(head.size()));
    ASSERT_EQ(rest.size(), 25u + 14u + 7u) << load; // listing, link lines, their blank lines
    std::vector<std::string> names;
    for (std::size_t i = 0; i < 25; ++i) {
        EXPECT_EQ(rest[i].compare(0, 2, "  "), 0) << rest[i];
        EXPECT_NE(rest[i].find("..."), std::string::npos);
        names.push_back(rest[i].substr(2, rest[i].find(' ', 2) - 2));
    }
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(names.front(), "BilatIterate");
    EXPECT_EQ(names.back(), "WarpSharpUseOrlen");
    EXPECT_EQ(rest[0], "  BilatIterate     = TRUE    (b) : Perform next iteration of bilateral filt...");

    const char* const links[7][2] = {{"LoadProcess", "BilateralProcess"},
                                     {"BilateralProcess", "DoGCSProcess"},
                                     {"DoGCSProcess", "DoGProcess"},
                                     {"DoGProcess", "WarpSharpProcess"},
                                     {"WarpSharpProcess", "CopyOutProcess"},
                                     {"BilateralProcess", "SoftColorQuantizationProcess"},
                                     {"SoftColorQuantizationProcess", "WarpSharpProcess"}};
    for (int k = 0; k < 7; ++k) {
        const std::string& output = rest[25 + 3 * k];
        const std::string& input = rest[26 + 3 * k];
        EXPECT_EQ(output.rfind(std::string("Set ") + links[k][0] + "'s " + links[k][1] + "-output to 0x", 0), 0u)
            << output;
        EXPECT_EQ(input.rfind(std::string("Set ") + links[k][1] + "'s " + links[k][0] + "-input to 0x", 0), 0u)
            << input;
        EXPECT_EQ(rest[27 + 3 * k], "");
    }
}

TEST(EngineLibrary, UnloadDestroysStagesAndDefaults)
{
    const HostRun run = RunHost({"unload"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const std::string unload = run.Between("unloading", "unloaded");
    const std::vector<std::string> lines = Lines(unload);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "DllMain called with reason: 0 (DLL_PROCESS_DETACH)");
    // The load stage goes first and its two parameters with it.
    EXPECT_EQ(lines[1], "parameters still has 25 entries");
    EXPECT_EQ(lines[2], "Deleting Parameter SwapRedBlue");
    // Every stage parameter is destroyed once, then each of the 25 defaults copies.
    const std::size_t deleted = std::count_if(
        lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Deleting Parameter ", 0) == 0; });
    EXPECT_EQ(deleted, 23u + 25u) << unload; // the ownerless counter and DoGFixAt stay registered
    EXPECT_EQ(lines.back(), "Deleting Parameter WarpSharpUseOrlen");
}

TEST(EngineLibrary, ExportsOnlyTheCFunctionsAndAliasesTheTwinGetters)
{
    const HostRun run = RunHost({"samefn", "qvtGetParameterInt", "qvtGetParameterUINT", "samefn", "qvtGetMinMaxInt",
                                 "qvtGetMinMaxUINT", "samefn", "qvtEngineGetParameterInt", "qvtEngineGetParameterUINT",
                                 "samefn", "qvtEngineGetMinMaxInt", "qvtEngineGetMinMaxUINT"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(run.Contains("= same qvtGetParameterInt qvtGetParameterUINT -> 1\n"));
    EXPECT_TRUE(run.Contains("= same qvtGetMinMaxInt qvtGetMinMaxUINT -> 1\n"));
    EXPECT_TRUE(run.Contains("= same qvtEngineGetParameterInt qvtEngineGetParameterUINT -> 1\n"));
    EXPECT_TRUE(run.Contains("= same qvtEngineGetMinMaxInt qvtEngineGetMinMaxUINT -> 1\n"));

    std::FILE* nm = ::popen(("nm -D --defined-only " + std::string(QUORVANT_ENGINE_LIBRARY)).c_str(), "r");
    ASSERT_NE(nm, nullptr);
    std::vector<std::string> exported;
    char line[512];
    while (std::fgets(line, sizeof line, nm)) {
        std::istringstream fields(line);
        std::string address, kind, name;
        fields >> address >> kind >> name;
        if (kind == "T" || kind == "W" || kind == "D" || kind == "B" || kind == "V")
            exported.push_back(name);
    }
    ::pclose(nm);
    ASSERT_FALSE(exported.empty());
    for (const std::string& name : exported)
        EXPECT_EQ(name.rfind("qvt", 0), 0u) << "unexpected export " << name;

    // Exactly the functions the public headers declare leave the library.
    std::vector<std::string> declared;
    const std::regex declaration(R"(QVT_API\s+(?:int|void|qvtEngine\s*\*)\s*(qvt\w+)\s*\()");
    for (const char* name : {"QuorvantEngine.h", "QuorvantFiles.h"}) {
        const std::string header = QuorvantTest::ReadText(QuorvantTest::SourceDir() + "/include/" + name);
        for (auto it = std::sregex_iterator(header.begin(), header.end(), declaration); it != std::sregex_iterator();
             ++it)
            declared.push_back((*it)[1]);
    }
    std::sort(declared.begin(), declared.end());
    std::sort(exported.begin(), exported.end());
    EXPECT_EQ(exported, declared);
    EXPECT_GE(declared.size(), 29u);
}

TEST(EngineLibrary, ImageSizeAndOneCallbackPerWave)
{
    const HostRun run =
        RunHost({"loaded", "size", "callback", "load", PhotoPath("coffee.png"), "loaded", "size", "callbacks", "mark",
                 "dog", "setf", "DoGSoftness", "0.7", "mark", "done", "callbacks"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const std::vector<std::string> r = run.Results();
    const std::vector<std::string> expected = {"loading", "loaded", "qvtImageLoaded -> 0", "qvtGetImageSize -> 1 0 0 0",
                                               "qvtSetCopyOutFn -> 1"};
    ASSERT_GE(r.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(r.begin(), r.begin() + expected.size()), expected);
    EXPECT_TRUE(run.Contains("= callback 600 x 400 stride 1800 channels 3 user 7 sum"));
    EXPECT_TRUE(run.Contains("= qvtLoadImage -> 1\n= qvtImageLoaded -> 1\n= qvtGetImageSize -> 1 600 400 12\n"
                             "= callbacks 1\n"));
    // A DoG parameter re-executes only the stages below it, ending in one callback.
    const std::string change = run.Between("dog", "done");
    EXPECT_EQ(ExecutedStages(change), std::vector<std::string>({"DoGProcess", "WarpSharpProcess", "CopyOutProcess"}));
    EXPECT_TRUE(run.Contains("= callbacks 2\n"));
}

TEST(EngineLibrary, MissingFileFailsAndStagesBelowRefuse)
{
    const HostRun run = RunHost({"callback", "mark", "start", "load", "no-such-picture.png", "mark", "end", "loaded"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const std::string text = run.Between("start", "end");
    EXPECT_NE(text.find("LoadProcess::Execute: Could not load 'no-such-picture.png', Reason: File not found.'... "
                        "Cannot continue\nTry loading a different image\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("LoadProcess->Validate: Executing ... FAILED\n"
                        "BilateralProcess->Validate: Cannot Execute, some inputs invalid!\n"),
              std::string::npos)
        << text;
    EXPECT_TRUE(run.Contains("= qvtLoadImage -> 0\n"));
    EXPECT_TRUE(run.Contains("= qvtImageLoaded -> 0\n"));
}

TEST(EngineLibrary, DeactivatedLoadStageLoadsNothingAndCountsAsValid)
{
    const HostRun run = RunHost({"deactivate", "LoadProcess", "mark", "start", "load", "no-such-picture.png", "mark",
                                 "end", "deactivate", "loadprocess", "activation", "CopyOutProcess", "256"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const std::string text = run.Between("start", "end");
    EXPECT_EQ(text.rfind("Reload         : Set to TRUE       (b)\n"
                         "LoadProcess: Parameter Reload     update...\n"
                         "LoadProcess: Process is inactive, ignoring parameter change...\n"
                         "... Done invalidating\n\n",
                         0),
              0u)
        << text;
    EXPECT_EQ(text.find("Could not load"), std::string::npos);
    EXPECT_TRUE(run.Contains("= qvtLoadImage -> 1\n"));
    EXPECT_TRUE(run.Contains("= qvtDeactivate -> 0\n"));                         // another letter case finds no stage
    EXPECT_TRUE(run.Contains("CopyOutProcess->Deactivate: Invalidating...!\n")); // 256 counts as off
}

TEST(EngineLibrary, ParameterAccessRules)
{
    const HostRun run = RunHost({"setf",        "NoSuchParameter",
                                 "1",           "seti",
                                 "DoGSigma",    "7",
                                 "get",         "DoGSigma",
                                 "getbits",     "BilatSigmaH",
                                 "type",        "DoGSigma",
                                 "reset",       "get",
                                 "DoGSigma",    "type",
                                 "DoGSigma",    "setb",
                                 "QuantActive", "256",
                                 "get",         "QuantActive"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(run.Contains("= loaded\n= qvtSetParameterFloat -> 0\n"));
    EXPECT_TRUE(run.Contains("= qvtGetParameter DoGSigma -> 1 '7'\n"));
    EXPECT_TRUE(run.Contains("= qvtGetParameterInt BilatSigmaH -> 1 40400000\n")); // the float 3's bits
    EXPECT_TRUE(run.Contains("= qvtGetParameterType DoGSigma -> 1 1\n"));
    // Without a picture the reset restores the values but cannot reread a file.
    EXPECT_TRUE(run.Contains("= qvtResetParameters -> 0\n= qvtGetParameter DoGSigma -> 1 '2'\n"
                             "= qvtGetParameterType DoGSigma -> 1 0\n"));
    EXPECT_TRUE(run.Contains("= qvtGetParameter QuantActive -> 1 'FALSE'\n"));
}

TEST(EngineLibrary, RegistriesOutliveUnloadAndComeBackOnReload)
{
    const HostRun run = RunHost({"unload", "reopen", "mark", "again", "get", "BilatSigmaH", "unload"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    // A second load of the library in the same process builds the same graph again.
    const std::string first = run.Between("loading", "loaded");
    const std::string second = run.Between("reopening", "reopened 1");
    const auto withoutAddresses = [](const std::string& text) {
        return std::regex_replace(text, std::regex("0x[0-9a-f]+"), "ADDR");
    };
    EXPECT_EQ(withoutAddresses(first), withoutAddresses(second));
    EXPECT_TRUE(run.Contains("= qvtGetParameter BilatSigmaH -> 1 '3'\n"));
    EXPECT_EQ(run.Between("unloading", "unloaded").rfind("DllMain called with reason: 0 (DLL_PROCESS_DETACH)\n", 0),
              0u);
}

TEST(EngineLibrary, RestartStartsAfreshWithoutUnloading)
{
    const std::string photo = QuorvantTest::SourceDir() + "/samples/coffee.png";
    const QuorvantTest::ScratchDir scratch;
    const std::string dir = scratch.Path();
    const HostRun run = RunHost({"callback",
                                 "load",
                                 photo,
                                 "setu",
                                 "QuantLevels",
                                 "3",
                                 "setb",
                                 "BilatIterate",
                                 "1",
                                 "callbacks",
                                 "restart",
                                 "mark",
                                 "fresh",
                                 "loaded",
                                 "get",
                                 "QuantLevels",
                                 "get",
                                 "BilatIterations",
                                 "type",
                                 "BilatSigmaH1",
                                 "load",
                                 photo,
                                 "callbacks",
                                 "dump",
                                 dir + "/after.raw"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const auto withoutAddresses = [](const std::string& text) {
        return std::regex_replace(text, std::regex("0x[0-9a-f]+"), "ADDR");
    };
    // The restart prints what an unload and a load print, and the new engine
    // builds the same graph as the first.
    const std::string restart = run.Between("restarting", "qvtRestart -> 1");
    const std::string load = run.Between("loading", "loaded");
    ASSERT_EQ(restart.rfind("DllMain called with reason: 0 (DLL_PROCESS_DETACH)\n", 0), 0u) << restart;
    const std::size_t attach = restart.find("DllMain called with reason: 1 (DLL_PROCESS_ATTACH)\n");
    ASSERT_NE(attach, std::string::npos) << restart;
    EXPECT_EQ(withoutAddresses(restart.substr(attach)), withoutAddresses(load));
    // Nothing of the old engine is left: no picture, defaults, no history,
    // and no callback (the reload does not reach the host's function).
    EXPECT_TRUE(run.Contains("= fresh\n= qvtImageLoaded -> 0\n= qvtGetParameter QuantLevels -> 1 '8'\n"
                             "= qvtGetParameter BilatIterations -> 1 '0'\n"
                             "= qvtGetParameterType BilatSigmaH1 -> 0 -1\n"));
    std::smatch before, after;
    const std::string& out = run.out;
    ASSERT_TRUE(std::regex_search(out, before, std::regex("= callbacks (\\d+)\n= restarting")));
    ASSERT_TRUE(std::regex_search(out, after, std::regex("= qvtLoadImage -> 1\n= callbacks (\\d+)\n= qvtGetImage")));
    EXPECT_EQ(before[1], after[1]);

    // The picture after the restart is the one a fresh process computes.
    const HostRun fresh = RunHost({"load", photo, "dump", dir + "/fresh.raw"});
    ASSERT_EQ(fresh.exitCode, 0) << fresh.out;
    EXPECT_EQ(QuorvantTest::ReadText(dir + "/after.raw"), QuorvantTest::ReadText(dir + "/fresh.raw"));
}

namespace {

// Commands that iterate the smoothing three times, changing sigmas between
// the iterations, and save the look.
std::vector<std::string> IterateAndSave(const std::string& photo, const std::string& look)
{
    return {"callback",   "load",        photo, "setb", "BilatIterate", "1",
            "setf",       "BilatSigmaV", "6",   "setb", "BilatIterate", "1",
            "setf",       "BilatSigmaH", "2",   "setb", "BilatIterate", "1",
            "saveparams", look};
}

// The sigma printed by each "This is iteration #k" step of a text, in order.
std::vector<std::string> IterationSigmas(const std::string& text)
{
    std::vector<std::string> steps;
    std::regex step(R"(This is iteration #(\d+)\nFilter1D::SetSigma: Sigma\(([0-9.]+)\))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), step); it != std::sregex_iterator(); ++it)
        steps.push_back((*it)[1].str() + "@" + (*it)[2].str());
    return steps;
}

// A look as files written before the record of results existed hold it:
// the saved look without the lines of the record, as a file beside it.
std::string WithoutRecord(const std::string& look)
{
    std::istringstream in(QuorvantTest::ReadText(look));
    std::string kept;
    for (std::string line; std::getline(in, line);)
        if (line.find("\"BilatResultSigma") == std::string::npos && line.find("\"DoGFrozen") == std::string::npos)
            kept += line + "\n";
    const std::string path = look + ".without-record.xml";
    std::ofstream(path, std::ios::binary) << kept;
    return path;
}

} // namespace

TEST(EngineLibrary, SavedLookReplaysItsIterationsInOrder)
{
    const std::string look = QuorvantTest::BinaryDir() + "/replay-look.xml";
    std::vector<std::string> commands = IterateAndSave(PhotoPath("coffee.png"), look);
    for (const char* c :
         {"mark", "reset", "reset", "get", "BilatIterations", "get", "BilatSigmaV", "callbacks", "mark", "replay"})
        commands.push_back(c);
    const HostRun saved = RunHost(commands);
    ASSERT_EQ(saved.exitCode, 0) << saved.out;
    EXPECT_TRUE(saved.Contains("= qvtSaveParameters -> -1\n"));

    // The reset clears the history and restores the sigmas, with one recomputation.
    const std::string reset = saved.Between("reset", "replay");
    EXPECT_TRUE(saved.Contains("= qvtResetParameters -> 1\n= qvtGetParameter BilatIterations -> 1 '0'\n"
                               "= qvtGetParameter BilatSigmaV -> 1 '4'\n= callbacks 7\n"));
    EXPECT_NE(reset.find("Deleting Parameter BilatSigmaV3\n"), std::string::npos);

    // A look without the record of results (as every earlier file) gives
    // what a fresh engine gives: the smoothing starts again from the picture
    // with the built-in sigmas it was loaded with, iterations 1 and 2 run
    // directly with their stored sigmas, and the last one, with the look's
    // own sigmas, in the one recomputation from the bilateral stage down.
    commands = {"callback", "load",       PhotoPath("coffee.png"), "mark",
                "replay",   "loadparams", WithoutRecord(look),     "mark",
                "done",     "callbacks"};
    for (const char* name : {"BilatIterations", "BilatSigmaH", "BilatSigmaV", "BilatSigmaH1", "BilatSigmaV1",
                             "BilatSigmaH2", "BilatSigmaV2", "BilatSigmaH3", "BilatSigmaV3", "BilatSigmaH4"})
        commands.insert(commands.end(), {"get", name});
    const HostRun run = RunHost(commands);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const std::string replay = run.Between("replay", "done");
    EXPECT_EQ(IterationSigmas(replay), std::vector<std::string>({"1@3.000000", "2@3.000000", "3@2.000000"}));
    EXPECT_NE(replay.find("Resetting to input image\nFilter1D::SetSigma: Sigma(3.000000)"), std::string::npos);
    EXPECT_LT(replay.find("Resetting to input image"), replay.find("This is iteration #1"));
    const std::size_t wave = replay.find("BilateralProcess->Validate: Executing ...\n");
    ASSERT_NE(wave, std::string::npos);
    EXPECT_LT(replay.find("This is iteration #2"), wave);
    EXPECT_GT(replay.find("This is iteration #3"), wave);
    EXPECT_EQ(ExecutedStages(replay),
              std::vector<std::string>({"BilateralProcess", "DoGCSProcess", "DoGProcess",
                                        "SoftColorQuantizationProcess", "WarpSharpProcess", "CopyOutProcess"}));
    EXPECT_TRUE(run.Contains("= qvtLoadParameters -> 1\n= done\n= callbacks 2\n"));
    const std::vector<std::string> expectedValues = {
        "BilatIterations -> 1 '3'", "BilatSigmaH -> 1 '2'",  "BilatSigmaV -> 1 '6'",  "BilatSigmaH1 -> 1 '3'",
        "BilatSigmaV1 -> 1 '4'",    "BilatSigmaH2 -> 1 '3'", "BilatSigmaV2 -> 1 '6'", "BilatSigmaH3 -> 1 '2'",
        "BilatSigmaV3 -> 1 '6'",    "BilatSigmaH4 -> 0 ''"};
    for (const std::string& v : expectedValues)
        EXPECT_TRUE(run.Contains("= qvtGetParameter " + v + "\n")) << v;
}

TEST(EngineLibrary, FrozenEdgesReplayAtTheRecordedIteration)
{
    const std::string look = QuorvantTest::BinaryDir() + "/freeze-look.xml";
    const HostRun saved = RunHost({"callback", "load",           PhotoPath("chelsea.png"),
                                   "setb",     "BilatIterate",   "1",
                                   "setb",     "BilatIterate",   "1",
                                   "setb",     "DoGUpdateInput", "0",
                                   "setb",     "BilatIterate",   "1",
                                   "setb",     "BilatIterate",   "1",
                                   "get",      "DoGFixAt",       "saveparams",
                                   look});
    ASSERT_EQ(saved.exitCode, 0) << saved.out;
    EXPECT_TRUE(saved.Contains("= qvtGetParameter DoGFixAt -> 1 '2'\n"));
    // A look without the record of what the frozen edges were computed from
    // (as every earlier file) freezes them at the iteration DoGFixAt names,
    // as a fresh engine does: the edges are computed from the chain up to
    // iteration 2 and frozen; then the chain is computed to its end, and the
    // recomputation from the bilateral stage down leaves the frozen edges be.
    const HostRun run = RunHost({"callback", "load", PhotoPath("chelsea.png"), "get", "DoGUpdateInput", "mark",
                                 "replay", "loadparams", WithoutRecord(look), "mark", "done", "get", "DoGUpdateInput",
                                 "get", "DoGFixAt", "get", "BilatIterations"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(run.Contains("= qvtGetParameter DoGUpdateInput -> 1 'TRUE'\n= replay\n"));
    const std::string replay = run.Between("replay", "done");
    EXPECT_EQ(IterationSigmas(replay), std::vector<std::string>({"1@3.000000", "2@3.000000", "1@3.000000", "2@3.000000",
                                                                 "3@3.000000", "4@3.000000"}));
    const std::size_t edges = replay.find("DoGCSProcess: Processing...\n");
    const std::size_t frozen = replay.find("DoGCSProcess->Deactivate: Invalidating...!\n");
    ASSERT_NE(edges, std::string::npos);
    ASSERT_NE(frozen, std::string::npos);
    EXPECT_LT(replay.find("This is iteration #2"), edges);
    EXPECT_LT(edges, frozen);
    EXPECT_LT(frozen, replay.find("This is iteration #3"));
    EXPECT_EQ(replay.find("DoGCSProcess: Processing...\n", edges + 1), std::string::npos);
    EXPECT_TRUE(run.Contains("= done\n= qvtGetParameter DoGUpdateInput -> 1 'FALSE'\n"
                             "= qvtGetParameter DoGFixAt -> 1 '2'\n= qvtGetParameter BilatIterations -> 1 '4'\n"));
}

TEST(EngineLibrary, ResetRestoresARetypedParameterAndRecomputes)
{
    const HostRun run =
        RunHost({"callback", "load", PhotoPath("coffee.png"), "seti", "DoGSigma", "5", "type", "DoGSigma", "mark",
                 "reset", "reset", "mark", "done", "type", "DoGSigma", "get", "DoGSigma", "callbacks"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(run.Contains("= qvtGetParameterType DoGSigma -> 1 1\n"));
    EXPECT_TRUE(run.Contains("= qvtResetParameters -> 1\n= done\n= qvtGetParameterType DoGSigma -> 1 0\n"
                             "= qvtGetParameter DoGSigma -> 1 '2'\n= callbacks 3\n"));
    // Ordinary parameters are restored silently; only the final recomputation runs.
    const std::string reset = run.Between("reset", "done");
    EXPECT_NE(reset.find("DoGSigma       : Set to 2          (f)\n"), std::string::npos);
    EXPECT_NE(reset.find("QuantColorShow : Set to TRUE       (b)\nSoftColorQuantizationProcess->Activate: Already "
                         "active. Ignoring!\n"),
              std::string::npos);
}

TEST(EngineLibrary, LoadingAnUnopenableLookChangesNothing)
{
    const HostRun run = RunHost({"callback",
                                 "load",
                                 PhotoPath("coffee.png"),
                                 "setb",
                                 "BilatIterate",
                                 "1",
                                 "setf",
                                 "DoGSigma",
                                 "4",
                                 "mark",
                                 "start",
                                 "loadparams",
                                 "/no/such/look.xml",
                                 "mark",
                                 "end",
                                 "get",
                                 "BilatIterations",
                                 "get",
                                 "BilatSigmaH1",
                                 "get",
                                 "DoGSigma"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.Between("start", "end"),
              "Parameter::LoadParameters: Could not open '/no/such/look.xml'\n= qvtLoadParameters -> 0\n");
    EXPECT_TRUE(run.Contains("= qvtGetParameter BilatIterations -> 1 '1'\n= qvtGetParameter BilatSigmaH1 -> 1 '3'\n"
                             "= qvtGetParameter DoGSigma -> 1 '4'\n"));
}

// The default look of fresh processes, kept as reference pictures: a change
// of any kernel that alters the result by more than one unit shows up here.
class ReferencePictures : public ::testing::TestWithParam<const char*> {};

TEST_P(ReferencePictures, DefaultLookMatchesReferenceWithinOneUnit)
{
    const std::string photo = std::string(GetParam()) + ".png";
    const std::string produced = QuorvantTest::BinaryDir() + "/reference-check-" + photo;
    const std::string reference = QuorvantTest::SourceDir() + "/tests/reference/" + GetParam() + "-default.png";
    const HostRun run = RunHost({"callback", "load", PhotoPath(photo), "saveimage", produced});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    ASSERT_TRUE(run.Contains("= qvtSaveImage -> 1\n"));

    QuorvantTest::StartDevIL();
    struct Decoded {
        std::uint32_t width = 0, height = 0;
        std::int32_t stride = 0;
        std::uint8_t channels = 0;
        unsigned char* pixels = nullptr;
        ~Decoded() { std::free(pixels); }
    } a, b;
    ASSERT_EQ(Quorvant::LoadImageFile(produced.c_str(), a.width, a.height, a.stride, a.channels, a.pixels, true),
              Quorvant::fr_ok);
    ASSERT_EQ(Quorvant::LoadImageFile(reference.c_str(), b.width, b.height, b.stride, b.channels, b.pixels, true),
              Quorvant::fr_ok);
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    int worst = 0;
    std::size_t differing = 0;
    for (std::uint32_t y = 0; y < a.height; ++y)
        for (std::uint32_t i = 0; i < a.width * 3u; ++i) {
            const int d = std::abs(a.pixels[y * a.stride + i] - b.pixels[y * b.stride + i]);
            worst = std::max(worst, d);
            differing += d > 1;
        }
    EXPECT_LE(worst, 1) << differing << " samples differ by more than one unit";
}

INSTANTIATE_TEST_SUITE_P(Photos, ReferencePictures, ::testing::Values("coffee", "chelsea"));

TEST(EngineLibrary, StageImagesOnRequestAndOnTheClipboard)
{
    const HostRun run = RunHost({"callback",
                                 "load",
                                 PhotoPath("coffee.png"),
                                 "mark",
                                 "fetching",
                                 "fetch",
                                 "CopyOutProcess",
                                 "5",
                                 "fetch",
                                 "SoftColorQuantizationProcess",
                                 "0",
                                 "fetch",
                                 "SoftColorQuantizationProcess",
                                 "1",
                                 "fetch",
                                 "DoGProcess",
                                 "0",
                                 "fetch",
                                 "NoSuchProcess",
                                 "0",
                                 "clip",
                                 "CopyOutProcess",
                                 "0",
                                 "clip",
                                 "DoGProcess",
                                 "0",
                                 "clip",
                                 "DoGProcess",
                                 "3",
                                 "mark",
                                 "done"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const std::vector<std::string> r = run.Results();
    const auto at = std::find(r.begin(), r.end(), "fetching");
    ASSERT_NE(at, r.end());
    const std::vector<std::string> fetched(at + 1, r.end());
    ASSERT_EQ(fetched.size(), 12u) << run.out;
    // The final picture on request is the one the last wave handed to the callback.
    const std::string lastCallback =
        *std::find_if(r.rbegin(), r.rend(), [](const std::string& l) { return l.rfind("callback ", 0) == 0; });
    EXPECT_EQ(fetched[0], "fetched" + lastCallback.substr(8, lastCallback.find(" user") - 8) + " user 9" +
                              lastCallback.substr(lastCallback.find(" sum")));
    EXPECT_EQ(fetched[1], "qvtGetImageViaCallback -> 1");
    EXPECT_EQ(fetched[2].rfind("fetched 600 x 400 stride 1800 channels 3 user 9", 0), 0u);
    EXPECT_EQ(fetched[4], "qvtGetImageViaCallback -> 0"); // the quantization stage has one image
    EXPECT_EQ(fetched[5].rfind("fetched 600 x 400 stride 600 channels 1 user 9", 0), 0u);
    EXPECT_EQ(fetched[7], "qvtGetImageViaCallback -> 0");
    EXPECT_EQ(fetched[8], "qvtCopyToClip -> 1");
    EXPECT_EQ(fetched[9], "qvtCopyToClip -> 1");
    EXPECT_EQ(fetched[10], "qvtCopyToClip -> 0");
}

// The copy-out takes its picture straight from the warp's resampling; the
// warp stage's "Sharpened" asked for afterwards must still be the picture it
// showed, also after a strength-only change and after one from above, and so
// must the final picture in 16 bits.
TEST(EngineLibrary, SharpenedAskedForAfterAWaveIsThePictureShown)
{
    const std::vector<std::string> wave = {"fetch", "WarpSharpProcess", "0", "fetch", "CopyOutProcess", "0"};
    std::vector<std::string> args = {"callback", "load", PhotoPath("coffee.png"), "mark", "first"};
    args.insert(args.end(), wave.begin(), wave.end());
    for (const char* change : {"WarpSharpStrength 0.02", "DoGSoftness 0.5", "WarpSharpStrength 0.001"}) {
        const std::string text(change);
        args.insert(args.end(),
                    {"mark", text, "setf", text.substr(0, text.find(' ')), text.substr(text.find(' ') + 1)});
        args.insert(args.end(), wave.begin(), wave.end());
    }
    const HostRun run = RunHost(args);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const std::vector<std::string> r = run.Results();
    // The picture part of a line: "... W x H stride S channels C user U sum X".
    const auto picture = [](const std::string& line) {
        const std::size_t from = line.find(' ');
        const std::size_t user = line.find(" user");
        return line.substr(from, user - from) + line.substr(line.find(" sum"));
    };
    std::string lastCallback;
    int checked = 0;
    std::set<std::string> shown;
    for (std::size_t i = 0; i < r.size(); ++i) {
        if (r[i].rfind("callback ", 0) == 0)
            lastCallback = r[i];
        if (r[i].rfind("fetched ", 0) != 0 || lastCallback.empty())
            continue;
        EXPECT_EQ(picture(r[i]), picture(lastCallback)) << "line " << i << " after " << r[i - 2];
        shown.insert(picture(lastCallback));
        ++checked;
    }
    EXPECT_EQ(checked, 8) << run.out;
    EXPECT_EQ(shown.size(), 4u) << "every change gives a picture of its own";
}

namespace {

std::string SamplePhoto() { return QuorvantTest::SourceDir() + "/samples/coffee.png"; }

// A scratch file of this test in the build folder (tests run in parallel).
std::string Scratch(const std::string& name)
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return QuorvantTest::BinaryDir() + "/" + test->name() + "-" + name;
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A small picture of its own, so that the tests below need no shared photo.
std::string WriteSmallPicture(const QuorvantTest::ScratchDir& dir)
{
    const std::string path = dir.File("small.ppm");
    QuorvantTest::WriteBytes(path, QuorvantTest::EncodePpm(QuorvantTest::GradientPicture(6, 5)));
    return path;
}

} // namespace

// A look reproduces its picture byte for byte, whatever ran before it in the
// process: the smoothing's pass order depends on the iteration alone.
TEST(EngineLibrary, DefaultLookSavedAndLoadedBackGivesTheSamePicture)
{
    const std::string look = Scratch("look.xml");
    const HostRun run = RunHost({"callback", "load", SamplePhoto(), "dump", Scratch("a.ppm"), "saveparams", look,
                                 "loadparams", look, "dump", Scratch("b.ppm"), "set", "BilatSigmaV", "4", "set",
                                 "BilatSigmaH", "3", "dump", Scratch("c.ppm")});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    ASSERT_TRUE(run.Contains("= qvtLoadParameters -> 1\n"));
    const HostRun fresh = RunHost({"load", SamplePhoto(), "loadparams", look, "dump", Scratch("d.ppm")});
    ASSERT_EQ(fresh.exitCode, 0) << fresh.out;

    const std::string a = QuorvantTest::ReadText(Scratch("a.ppm"));
    ASSERT_GT(a.size(), 600u * 400u * 3u);
    EXPECT_EQ(QuorvantTest::ReadText(Scratch("b.ppm")), a) << "loaded back in the same engine";
    EXPECT_EQ(QuorvantTest::ReadText(Scratch("c.ppm")), a) << "sigmas set to the values they have";
    EXPECT_EQ(QuorvantTest::ReadText(Scratch("d.ppm")), a) << "loaded in a fresh engine";
}

TEST(EngineLibrary, IteratedLookReplaysToTheSamePictureWhateverCameBefore)
{
    const std::string look = Scratch("look.xml");
    const HostRun made = RunHost(IterateAndSave(SamplePhoto(), look));
    ASSERT_EQ(made.exitCode, 0) << made.out;
    ASSERT_TRUE(made.Contains("= qvtSaveParameters -> -1\n"));

    // Fresh engines that do different amounts of work before the replay, all
    // of it leaving the same state: the replay gives one picture.
    const std::vector<std::string> replay = {"loadparams", look, "get", "BilatIterations"};
    const std::vector<std::vector<std::string>> before = {
        {"load", SamplePhoto()},
        {"load", SamplePhoto(), "set", "BilatSigmaV", "4", "set", "DoGSigma", "2", "setf", "BilatSigmaH", "3"},
        {"callback", "load", SamplePhoto(), "setb", "BilatReset", "1", "set", "QuantLevels", "8"},
    };
    std::string first;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const std::string picture = Scratch(std::to_string(i) + ".ppm");
        const HostRun run = RunHost(Concat(Concat(before[i], replay), {"dump", picture}));
        ASSERT_EQ(run.exitCode, 0) << run.out;
        EXPECT_TRUE(run.Contains("= qvtLoadParameters -> 1\n= qvtGetParameter BilatIterations -> 1 '3'\n")) << i;
        const std::string pixels = QuorvantTest::ReadText(picture);
        ASSERT_GT(pixels.size(), 600u * 400u * 3u);
        if (i == 0)
            first = pixels;
        else
            EXPECT_EQ(pixels, first) << "engine " << i;
    }
    // The look does change the picture.
    const HostRun plain = RunHost({"load", SamplePhoto(), "dump", Scratch("plain.ppm")});
    ASSERT_EQ(plain.exitCode, 0);
    EXPECT_NE(QuorvantTest::ReadText(Scratch("plain.ppm")), first);
}

namespace {

// How many whole lines of a text equal a line. (Searching for the line with
// its newlines on both sides would miss the second of two equal lines in a
// row, which share the newline between them.)
std::size_t CountLines(const std::string& text, const std::string& line)
{
    std::size_t n = 0;
    std::istringstream lines(text);
    for (std::string each; std::getline(lines, each);)
        n += each == line ? 1 : 0;
    return n;
}

const char* const kRefusal = ": refused, another thread is inside the engine (one thread at a time)";

} // namespace

// While one thread is inside the engine (held in its picture callback), every
// call of two other threads is refused with one line; the holder's own call
// from the callback goes ahead, and so do calls once it has left.
TEST(EngineLibrary, CallsOfOtherThreadsAreRefusedWhileOneIsInside)
{
    const HostRun run = RunHost({"load", SamplePhoto(), "held"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(CountLines(run.out, "= held: others get 0 set 0 size 0 loaded 0 activate 0"), 2u) << run.out;
    EXPECT_TRUE(run.Contains("= held: inside size -> 1 600 x 400\n")) << run.out;
    EXPECT_TRUE(run.Contains("= held: holder qvtSetParameterFloat -> 1\n"));
    EXPECT_TRUE(run.Contains("= held: afterwards qvtGetParameter DoGSigma -> 1 '2.5'\n")) << run.out;
    for (const char* function :
         {"qvtGetParameter", "qvtSetParameterFloat", "qvtGetImageSize", "qvtImageLoaded", "qvtActivate"})
        EXPECT_EQ(CountLines(run.err, std::string(function) + kRefusal), 2u) << function << "\n" << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 10) << run.err;
}

// Three threads calling at once: the engine stays sound (the sanitizer build
// runs this too), some calls are refused, each with its line.
TEST(EngineLibrary, ThreeThreadsCallingAtOnceAreServedOneAtATime)
{
    const HostRun run = RunHost({"callback", "load", SamplePhoto(), "threads", "3", "60", "get", "DoGSigma"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.out, m, std::regex(R"(= threads 3 calls (\d+) refused (\d+)\n)"))) << run.out;
    const int calls = std::stoi(m[1]), refused = std::stoi(m[2]);
    EXPECT_GE(calls, 60);
    EXPECT_GT(refused, 0);
    EXPECT_LT(refused, calls);
    std::istringstream lines(run.err);
    int refusals = 0;
    const std::regex refusal(R"(qvt[A-Za-z]+: refused, another thread is inside the engine \(one thread at a time\))");
    for (std::string line; std::getline(lines, line); ++refusals)
        EXPECT_TRUE(std::regex_match(line, refusal)) << line;
    EXPECT_EQ(refusals, refused);
    EXPECT_TRUE(run.Contains("= qvtGetParameter DoGSigma -> 1 '2'\n"));
}

TEST(EngineLibrary, HugeSigmasCompleteAndEverySetterReportsTheName)
{
    QuorvantTest::ScratchDir dir;
    const std::string picture = WriteSmallPicture(dir);
    const std::string look = dir.File("huge.xml");
    // The huge sigma makes result 1, which iteration 2 goes on from.
    std::ofstream(look, std::ios::binary) << "<Parameter name=\"BilatSigmaH1\" type=\"float\" value=\"3e8\" />\r\n"
                                             "<Parameter name=\"BilatSigmaH2\" type=\"float\" value=\"3\" />\r\n";
    // 2139095040 is the bit pattern of +inf, which the stage reads as its float.
    const HostRun run = RunHost(
        {"memlimit",   "1024", "callback",      "load", picture, "loadparams",  look,         "setf", "BilatSigmaH",
         "inf",        "setf", "BilatSigmaH",   "1e30", "setb",  "BilatSigmaH", "1",          "seti", "BilatSigmaH",
         "2139095040", "set",  "BilatSigmaH",   "3e8",  "setf",  "DoGSigma",    "1e30",       "set",  "DoGSigma",
         "inf",        "setf", "WarpSharpBlur", "inf",  "setu",  "QuantLevels", "4294967295", "get",  "DoGSigma",
         "callbacks"});
    ASSERT_EQ(run.exitCode, 0) << run.out.substr(0, 4000);
    std::vector<std::string> results;
    for (const std::string& r : run.Results())
        if (r.rfind("callback ", 0) != 0 && r.rfind("load", 0) != 0 && r.rfind("memlimit", 0) != 0)
            results.push_back(r);
    EXPECT_EQ(results, (std::vector<std::string>{
                           "qvtSetCopyOutFn -> 1", "qvtLoadImage -> 1", "qvtLoadParameters -> 1",
                           "qvtSetParameterFloat -> 1", "qvtSetParameterFloat -> 1", "qvtSetParameterBool -> 1",
                           "qvtSetParameterInt -> 1", "qvtSetParameter -> 1", "qvtSetParameterFloat -> 1",
                           "qvtSetParameter -> 1", "qvtSetParameterFloat -> 1", "qvtSetParameterUINT -> 1",
                           "qvtGetParameter DoGSigma -> 1 'inf'", "callbacks 11"}));
    EXPECT_TRUE(run.Contains("Filter1D::SetSigma: Sigma(300000000.000000) creates width=1470000001 filter:\n"));
    EXPECT_FALSE(run.Contains("failed"));
}

TEST(EngineLibrary, LooksWithManyUnknownNamesLoadAndCreateAtMost4096)
{
    QuorvantTest::ScratchDir dir;
    const std::string picture = WriteSmallPicture(dir);
    for (const unsigned names : {10000u, 100000u}) {
        // Short lines, so that even 100,000 names stay below the size a look may have.
        std::string text = "<Parameter name=\"BilatSigmaH1\" type=\"float\" value=\"2\" />\r\n"
                           "<Parameter name=\"BilatSigmaV1\" type=\"float\" value=\"5\" />\r\n";
        for (unsigned i = 0; i < names; ++i)
            text += "<Parameter n=\"N" + std::to_string(100000 + i).substr(1) + "\" t=\"float\" v=\"1\" />\n";
        const std::string look = dir.File("names.xml"), saved = dir.File("saved.xml");
        std::ofstream(look, std::ios::binary) << text;
        const HostRun run = RunHost({"callback", "load", picture, "loadparams", look, "get", "BilatIterations", "get",
                                     "BilatSigmaV1", "saveparams", saved});
        ASSERT_EQ(run.exitCode, 0) << names;
        EXPECT_TRUE(run.Contains("= qvtLoadParameters -> 1\n= qvtGetParameter BilatIterations -> 1 '1'\n"
                                 "= qvtGetParameter BilatSigmaV1 -> 1 '5'\n"))
            << names;
        // The history pair counts towards the 4096 names the file may create.
        EXPECT_TRUE(run.Contains("Parameter::LoadParameters: Skipped " + std::to_string(names - 4094) + " names of '" +
                                 look + "': one file may create at most 4096 parameters\n"))
            << names;
        const std::string written = QuorvantTest::ReadText(saved);
        std::size_t created = 0;
        for (std::size_t at = written.find("name=\"N"); at != std::string::npos; at = written.find("name=\"N", at + 1))
            ++created;
        EXPECT_EQ(created, 4094u) << names;
    }
}
