// The stage framework: registry, links, the validation wave, invalidation,
// activation and how parameter changes reach the stages.
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "framework/Process.h"
#include "framework/ProcessRegistry.h"
#include "framework/StageGraph.h"
#include "image/Image.h"
#include "parameters/Param.h"
#include "parameters/Parameter.h"

using namespace Quorvant;
using QuorvantTest::CaptureOutput;

namespace {

// A stage that records its executions and the causes of its invalidations.
class TestStage : public Process {
public:
    TestStage(const char* name, std::vector<std::string>& log) : Process(name), log_(log) {}
    bool Execute() override
    {
        log_.push_back(name);
        return succeed;
    }
    void Invalidate(Parameter* cause) override
    {
        causes.push_back(cause);
        Process::Invalidate(cause);
    }
    bool OnActivate(Parameter* cause) override
    {
        hookLog.push_back("on:" + (cause ? cause->name : std::string("null")));
        if (!allowActivation)
            active = false;
        return allowActivation;
    }
    bool OnDeactivate(Parameter* cause) override
    {
        hookLog.push_back("off:" + (cause ? cause->name : std::string("null")));
        return true;
    }

    bool succeed = true;
    bool allowActivation = true;
    std::vector<Parameter*> causes;
    std::vector<std::string> hookLog;

private:
    std::vector<std::string>& log_;
};

// The shape of the engine's graph: a source, a stage with two outputs, a chain
// on one branch, a stage with two inputs and a sink.
class GraphTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CaptureOutput quiet;
        src = Make("Src");
        bilat = Make("Bilat");
        cs = Make("CS");
        dog = Make("DoG");
        quant = Make("Quant");
        warp = Make("Warp");
        out = Make("Out");
        LinkStageGraph({src, bilat, cs, dog, quant, warp, out});
    }

    TestStage* Make(const char* name)
    {
        stages.push_back(std::make_unique<TestStage>(name, executed));
        return stages.back().get();
    }

    void RunFullWave()
    {
        CaptureOutput quiet;
        src->Validate();
        executed.clear();
        for (auto& s : stages)
            s->causes.clear();
    }

    void TearDown() override
    {
        CaptureOutput quiet;
        stages.clear();
    }

    std::vector<std::string> executed;
    std::vector<std::unique_ptr<TestStage>> stages;
    TestStage *src, *bilat, *cs, *dog, *quant, *warp, *out;
};

std::string Executing(const char* n)
{
    char buf[200];
    std::snprintf(buf, sizeof buf, "%-10s->Validate: Executing ...\n%-10s->Validate: Executing ... SUCCEEDED\n", n, n);
    return buf;
}

} // namespace

TEST(ProcessRegistryTest, StagesRegisterByExactNameAndLeaveOnDestruction)
{
    std::vector<std::string> log;
    CaptureOutput out;
    auto stage = std::make_unique<TestStage>("LoadProcess", log);
    EXPECT_EQ(out.Take(), "Created process: LoadProcess\n");
    EXPECT_EQ(FindProcess("LoadProcess"), stage.get());
    EXPECT_EQ(FindProcess("loadprocess"), nullptr);
    EXPECT_FALSE(stage->valid);
    EXPECT_TRUE(stage->active);
    EXPECT_TRUE(stage->inputs.empty() && stage->outputs.empty());

    // A second stage under a taken name leaves the registry entry alone, and
    // destroying it does not remove the first stage's entry.
    auto twin = std::make_unique<TestStage>("LoadProcess", log);
    EXPECT_EQ(FindProcess("LoadProcess"), stage.get());
    twin.reset();
    EXPECT_EQ(FindProcess("LoadProcess"), stage.get());

    stage.reset();
    EXPECT_EQ(FindProcess("LoadProcess"), nullptr);
}

TEST(ProcessRegistryTest, LookupsReturnFirstMatchOrNull)
{
    std::vector<std::string> log;
    CaptureOutput out;
    TestStage stage("Lookups", log);
    auto* first = new Image("img", ct_rgb);
    auto* second = new Image("img", ct_lab);
    stage.images = {first, second};
    Parameter* p = Declare(&stage, ParameterDeclaration<float>{"LookupA", 1.0f, "a", 0.0f, 1.0f}).get();
    stage.parameters.push_back(p);
    EXPECT_EQ(stage.GetImage("img"), first);
    EXPECT_EQ(stage.GetImage("none"), nullptr);
    EXPECT_EQ(stage.GetParameter("LookupA"), p);
    EXPECT_EQ(stage.GetParameter("lookupa"), nullptr);
    EXPECT_TRUE(stage.OwnsParameter(p));
    EXPECT_FALSE(stage.OwnsParameter(nullptr));
}

TEST(ProcessRegistryTest, ReportFailureFormat)
{
    CaptureOutput out;
    ReportFailure("inputs[0] && inputs[1]", ".\\WarpSharpProcesses", 84);
    ReportFailure(nullptr, "file", 7);
    EXPECT_EQ(out.Text(), "FAILURE (.\\WarpSharpProcesses : 84)\ninputs[0] && inputs[1]\n"
                          "FAILURE (file : 7)\nReason not specified.\n");
}

TEST_F(GraphTest, ConnectPrintsBothSidesAndLinkingTwiceKeepsOneEntry)
{
    CaptureOutput capture;
    Connect(src, bilat);
    char expected[300];
    std::snprintf(expected, sizeof expected, "Set Src's Bilat-output to %p\nSet Bilat's Src-input to %p\n\n",
                  static_cast<void*>(bilat), static_cast<void*>(src));
    EXPECT_EQ(capture.Text(), expected);
    EXPECT_EQ(src->outputs, std::vector<Process*>({bilat}));
    EXPECT_EQ(bilat->inputs, std::vector<Process*>({src}));
    EXPECT_EQ(bilat->outputs, std::vector<Process*>({cs, quant}));
    EXPECT_EQ(warp->inputs, std::vector<Process*>({dog, quant}));
}

TEST_F(GraphTest, WaveVisitsDepthFirstAndTwoInputStageRefusesFirstVisit)
{
    CaptureOutput capture;
    src->Validate();
    EXPECT_EQ(executed, std::vector<std::string>({"Src", "Bilat", "CS", "DoG", "Quant", "Warp", "Out"}));
    const std::string expected = Executing("Src") + Executing("Bilat") + Executing("CS") + Executing("DoG") +
                                 "Warp      ->Validate: Cannot Execute, some inputs invalid!\n" + Executing("Quant") +
                                 Executing("Warp") + Executing("Out");
    EXPECT_EQ(capture.Take(), expected);

    // A second wave stops at the first valid stage.
    src->Validate();
    EXPECT_EQ(capture.Take(), "Src       ->Validate: Not executig again, already valid...\n");
}

TEST_F(GraphTest, InvalidationStopsAtInvalidStages)
{
    RunFullWave();
    CaptureOutput capture;
    dog->Invalidate(nullptr);
    EXPECT_EQ(capture.Take(),
              "DoG       : Invalidating...\nWarp      : Invalidating...\nOut       : Invalidating...\n");
    bilat->Invalidate(nullptr);
    // CS and Quant are reached; below them only what is still valid prints.
    EXPECT_EQ(capture.Take(),
              "Bilat     : Invalidating...\nCS        : Invalidating...\nQuant     : Invalidating...\n");
    // Warp was already invalid: its own Invalidate ran but printed nothing.
    EXPECT_FALSE(warp->valid);
    bilat->Invalidate(nullptr);
    EXPECT_EQ(capture.Take(), "");
}

TEST_F(GraphTest, FailedStageStaysInvalidAndStagesBelowRefuse)
{
    dog->succeed = false;
    CaptureOutput capture;
    src->Validate();
    EXPECT_FALSE(dog->valid);
    EXPECT_FALSE(warp->valid);
    EXPECT_TRUE(quant->valid);
    const std::string text = capture.Take();
    EXPECT_NE(text.find("DoG       ->Validate: Executing ... FAILED\n"
                        "Warp      ->Validate: Cannot Execute, some inputs invalid!\n"),
              std::string::npos);
    EXPECT_EQ(executed, std::vector<std::string>({"Src", "Bilat", "CS", "DoG", "Quant"}));
}

TEST_F(GraphTest, ParameterChangeCarriesItsCauseDownUnchanged)
{
    CaptureOutput capture;
    Parameter* p = Declare(cs, ParameterDeclaration<float>{"CSSigma", 2.0f, "sigma", 0.0f, 10.0f}).get();
    cs->parameters.push_back(p);
    RunFullWave();
    capture.Take();

    p->SetFloat(3.0f, true);
    EXPECT_EQ(cs->causes, std::vector<Parameter*>({p}));
    EXPECT_EQ(dog->causes, std::vector<Parameter*>({p}));
    EXPECT_EQ(warp->causes, std::vector<Parameter*>({p}));
    EXPECT_EQ(out->causes, std::vector<Parameter*>({p}));
    EXPECT_TRUE(quant->causes.empty());
    // Only the stages below the change execute again.
    EXPECT_EQ(executed, std::vector<std::string>({"CS", "DoG", "Warp", "Out"}));
    const std::string expected = "CSSigma        : Set to 3          (f)\n"
                                 "CS        : Parameter CSSigma    update...\n"
                                 "CS        : Invalidating...\n"
                                 "DoG       : Invalidating...\n"
                                 "Warp      : Invalidating...\n"
                                 "Out       : Invalidating...\n"
                                 "... Done invalidating\n\n"
                                 "Now Re-Validating...\n\n" +
                                 Executing("CS") + Executing("DoG") + Executing("Warp") + Executing("Out") +
                                 "... Done re-validating. Hope you like the result\n\n";
    EXPECT_EQ(capture.Take(), expected);
}

TEST_F(GraphTest, ParameterOfInvalidStageStillRevalidates)
{
    Parameter* p = Declare(warp, ParameterDeclaration<float>{"WarpAmount", 1.0f, "", 0.0f, 1.0f}).get();
    warp->parameters.push_back(p);
    CaptureOutput capture;
    // Before the source ran nothing can execute: the stage refuses.
    p->SetFloat(2.0f, true);
    EXPECT_EQ(capture.Take(), "WarpAmount     : Set to 2          (f)\n"
                              "Warp      : Parameter WarpAmount update...\n"
                              "... Done invalidating\n\n"
                              "Now Re-Validating...\n\n"
                              "Warp      ->Validate: Cannot Execute, some inputs invalid!\n"
                              "... Done re-validating. Hope you like the result\n\n");
    EXPECT_TRUE(executed.empty());
}

TEST_F(GraphTest, InactiveStageIsPassedOverAndIgnoresItsParameters)
{
    Parameter* p = Declare(quant, ParameterDeclaration<std::uint32_t>{"QLevels", 8u, "levels", 2u, 20u}).get();
    quant->parameters.push_back(p);
    RunFullWave();

    CaptureOutput capture;
    EXPECT_TRUE(quant->Deactivate(true, nullptr));
    EXPECT_EQ(quant->hookLog, std::vector<std::string>({"off:null"}));
    EXPECT_EQ(capture.Take(), "Quant     ->Deactivate: Invalidating...!\n"
                              "Quant     : Invalidating...\n"
                              "Warp      : Invalidating...\n"
                              "Out       : Invalidating...\n"
                              "Quant     ->Deactivate: Revalidating...!\n"
                              "Quant     ->Validate: INACTIVE, not executing ...\n" +
                                  Executing("Warp") + Executing("Out"));
    EXPECT_TRUE(quant->valid);
    EXPECT_EQ(executed, std::vector<std::string>({"Warp", "Out"}));

    p->SetUint(4u, true);
    EXPECT_EQ(capture.Take(), "QLevels        : Set to 4          (u)\n"
                              "Quant     : Parameter QLevels    update...\n"
                              "Quant     : Process is inactive, ignoring parameter change...\n"
                              "... Done invalidating\n\n");

    EXPECT_FALSE(quant->Deactivate(true, nullptr));
    EXPECT_EQ(capture.Take(), "Quant     ->Deactivate: Already inactive. Ignoring!\n");
    EXPECT_TRUE(quant->Activate(false, nullptr));
    EXPECT_EQ(capture.Take(), "Quant     ->Activate: Invalidating...!\n"
                              "Quant     : Invalidating...\n"
                              "Warp      : Invalidating...\n"
                              "Out       : Invalidating...\n"
                              "Quant     ->Activate: Not revalidating by user request...!\n");
    EXPECT_FALSE(quant->Activate(true, nullptr));
    EXPECT_EQ(capture.Take(), "Quant     ->Activate: Already active. Ignoring!\n");
}

TEST_F(GraphTest, RefusingActivationHookLeavesStageInactiveSilently)
{
    RunFullWave();
    {
        CaptureOutput quiet;
        cs->Deactivate(false, nullptr);
    }
    cs->allowActivation = false;
    CaptureOutput capture;
    EXPECT_FALSE(cs->Activate(true, nullptr));
    EXPECT_FALSE(cs->active);
    EXPECT_EQ(capture.Take(), "");
}

TEST_F(GraphTest, ActivationParameterSwitchesAllOwnersBeforeValidatingAny)
{
    Parameter* show = Declare(dog, ParameterDeclaration<bool>{"Show", true, "show edges", ParamKind::activation}).get();
    dog->parameters.push_back(show);
    EXPECT_EQ(Declare(cs, ParameterDeclaration<bool>{"Show", true, "ignored", ParamKind::activation}).get(), show);
    cs->parameters.push_back(show);
    EXPECT_EQ(show->owners, std::vector<ParameterOwner*>({dog, cs}));
    EXPECT_EQ(show->comment, "show edges");
    RunFullWave();

    CaptureOutput capture;
    show->SetBool(false, true);
    EXPECT_EQ(dog->hookLog, std::vector<std::string>({"off:Show"}));
    EXPECT_EQ(cs->hookLog, std::vector<std::string>({"off:Show"}));
    // Both are switched (and invalidated with a null cause) before any wave.
    for (Parameter* cause : dog->causes)
        EXPECT_EQ(cause, nullptr);
    EXPECT_EQ(capture.Take(), "Show           : Set to FALSE      (b)\n"
                              "DoG       ->Deactivate: Invalidating...!\n"
                              "DoG       : Invalidating...\n"
                              "Warp      : Invalidating...\n"
                              "Out       : Invalidating...\n"
                              "DoG       ->Deactivate: Not revalidating by user request...!\n"
                              "CS        ->Deactivate: Invalidating...!\n"
                              "CS        : Invalidating...\n"
                              "CS        ->Deactivate: Not revalidating by user request...!\n"
                              "... Done invalidating\n\n"
                              "Now Re-Validating...\n\n"
                              "DoG       ->Validate: Cannot Execute, some inputs invalid!\n"
                              "CS        ->Validate: INACTIVE, not executing ...\n"
                              "DoG       ->Validate: INACTIVE, not executing ...\n" +
                                  Executing("Warp") + Executing("Out") +
                                  "... Done re-validating. Hope you like the result\n\n");
}

TEST(ActivationParameterTest, WithoutOwnersPrintsDoneLineOnly)
{
    CaptureOutput capture;
    Parameter* p = Declare(nullptr, ParameterDeclaration<bool>{"LonelySwitch", true, "x", ParamKind::activation}).get();
    Parameter* plain = Declare(nullptr, ParameterDeclaration<bool>{"LonelyPlain", true, "x"}).get();
    capture.Take();
    p->SetBool(false, true);
    plain->SetBool(false, true);
    EXPECT_EQ(capture.Take(), "LonelySwitch   : Set to FALSE      (b)\n... Done invalidating\n\n"
                              "LonelyPlain    : Set to FALSE      (b)\n");
    RemoveParameter("LonelySwitch");
    RemoveParameter("LonelyPlain");
}

TEST(SharedParameterTest, OutlivesFirstOwnerAndDiesWithSecond)
{
    std::vector<std::string> log;
    CaptureOutput capture;
    auto first = std::make_unique<TestStage>("First", log);
    auto second = std::make_unique<TestStage>("Second", log);
    Parameter* shared = Declare(first.get(), ParameterDeclaration<float>{"SharedValue", 1.0f, "", 0.0f, 1.0f}).get();
    first->parameters.push_back(shared);
    second->parameters.push_back(
        Declare(second.get(), ParameterDeclaration<float>{"SharedValue", 5.0f, "", 0.0f, 9.0f}).get());
    EXPECT_EQ(second->parameters.back(), shared);
    EXPECT_EQ(shared->value.AsFloat(), 1.0f);
    capture.Take();

    first.reset();
    EXPECT_EQ(FindParameter("SharedValue"), shared);
    EXPECT_EQ(shared->owners, std::vector<ParameterOwner*>({second.get()}));

    const std::size_t before = ParameterCount();
    second.reset();
    EXPECT_EQ(FindParameter("SharedValue"), nullptr);
    EXPECT_EQ(capture.Take(),
              "parameters still has " + std::to_string(before) + " entries\nDeleting Parameter SharedValue\n");
}
