// The shared library as a host sees it: each test runs the scriptable host in
// a fresh process, which loads libQuorvantEngine.so with dlopen, and checks
// what the engine printed and what its functions returned.
#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "EngineHost.h"
#include "TestSupport.h"

using QuorvantTest::HostRun;
using QuorvantTest::RunHost;
using QuorvantTest::TestDataPath;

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



const char* const kCreation =
    "Created process: LoadProcess\n"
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
    const std::size_t deleted = std::count_if(lines.begin(), lines.end(),
                                              [](const std::string& l) { return l.rfind("Deleting Parameter ", 0) == 0; });
    EXPECT_EQ(deleted, 23u + 25u) << unload; // the ownerless counter and DoGFixAt stay registered
    EXPECT_EQ(lines.back(), "Deleting Parameter WarpSharpUseOrlen");
}

TEST(EngineLibrary, ExportsOnlyTheCFunctionsAndAliasesTheTwinGetters)
{
    const HostRun run = RunHost({"samefn", "qvtGetParameterInt", "qvtGetParameterUINT", "samefn", "qvtGetMinMaxInt",
                                 "qvtGetMinMaxUINT"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(run.Contains("= same qvtGetParameterInt qvtGetParameterUINT -> 1\n"));
    EXPECT_TRUE(run.Contains("= same qvtGetMinMaxInt qvtGetMinMaxUINT -> 1\n"));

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
    EXPECT_EQ(exported.size(), 29u);
}

TEST(EngineLibrary, ImageSizeAndOneCallbackPerWave)
{
    QUORVANT_REQUIRE_TESTDATA("coffee.png");
    const HostRun run = RunHost({"loaded", "size", "callback", "load", TestDataPath("coffee.png"), "loaded", "size",
                                 "callbacks", "mark", "dog", "setf", "DoGSoftness", "0.7", "mark", "done", "callbacks"});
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
    const HostRun run = RunHost({"deactivate", "LoadProcess", "mark", "start", "load", "no-such-picture.png",
                                 "mark", "end", "deactivate", "loadprocess", "activation", "CopyOutProcess", "256"});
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
    EXPECT_TRUE(run.Contains("= qvtDeactivate -> 0\n"));  // another letter case finds no stage
    EXPECT_TRUE(run.Contains("CopyOutProcess->Deactivate: Invalidating...!\n")); // 256 counts as off
}

TEST(EngineLibrary, ParameterAccessRules)
{
    const HostRun run = RunHost({"setf", "NoSuchParameter", "1", "seti", "DoGSigma", "7", "get", "DoGSigma",
                                 "getbits", "BilatSigmaH", "type", "DoGSigma", "reset", "get", "DoGSigma", "type",
                                 "DoGSigma", "setb", "QuantActive", "256", "get", "QuantActive"});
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
