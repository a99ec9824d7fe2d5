#include <cfloat>
#include <cstdlib>

#include "kernels/bilateral/BilateralPass.h"
#include "kernels/gaussian/Filter1D.h"
#include "stages/BilateralProcess.h"
#include "StageTestSupport.h"

using namespace QuorvantTest;
using Quorvant::BilateralProcess;
using Quorvant::FindParameter;

namespace {

class BilateralStageTest : public StageTest {
protected:
    TestSource* source = nullptr;
    BilateralProcess* bilat = nullptr;
    TestSink* sink = nullptr;

    void SetUp() override
    {
        StageTest::SetUp();
        source = Make<TestSource>();
        bilat = Make<BilateralProcess>();
        sink = Make<TestSink>();
        Quorvant::Connect(source, bilat);
        Quorvant::Connect(bilat, sink);
        MakeLab(source->image(), 24, 16, Noise(20.0f, 80.0f));
        out.Take();
    }

    Image& Temp() { return *bilat->GetImage("temp"); }
    Image& Out() { return *bilat->GetImage("out"); }
    Parameter* Counter() { return FindParameter("BilatIterations"); }

    std::string Execution(const std::string& text)
    {
        return Between(text, "BilateralProcess->Validate: Executing ...\n",
                       "BilateralProcess->Validate: Executing ... SUCCEEDED\n");
    }
};

TEST_F(BilateralStageTest, ParametersAndImagesInCreationOrder)
{
    const char* names[] = {"BilatSigmaH", "BilatSigmaV", "BilatReset", "BilatIterate", "BilatIterations"};
    ASSERT_EQ(bilat->parameters.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(bilat->parameters[i]->name, names[i]);
    ASSERT_EQ(bilat->images.size(), 2u);
    EXPECT_EQ(bilat->images[0]->name, "temp");
    EXPECT_EQ(bilat->images[1]->name, "out");
    EXPECT_EQ(bilat->images[0]->colorTag, Quorvant::ct_lab);
    EXPECT_EQ(bilat->images[1]->colorTag, Quorvant::ct_lab);

    Parameter* h = FindParameter("BilatSigmaH");
    EXPECT_EQ(h->comment,
              "``Horizontal'' (Domain) weight for Bilateral filter. Specifies proximity of filtered pixels.");
    EXPECT_EQ(h->value.AsFloat(), 3.0f);
    EXPECT_EQ(h->min.AsFloat(), 0.0f);
    EXPECT_EQ(h->max.AsFloat(), 10.0f);
    Parameter* v = FindParameter("BilatSigmaV");
    EXPECT_EQ(v->comment, "``Vertical'' (Range) weight for Bilateral filter. Specifies similarity of filtered pixels.");
    EXPECT_EQ(v->value.AsFloat(), 4.0f);
    EXPECT_EQ(bilat->resetParameter, FindParameter("BilatReset"));
    EXPECT_EQ(bilat->iterateParameter, FindParameter("BilatIterate"));
    EXPECT_EQ(FindParameter("BilatReset")->comment, "Button-parameter to reset recursion of bilateral filter to 0");
    EXPECT_EQ(FindParameter("BilatIterate")->comment, "Perform next iteration of bilateral filter");

    Parameter* n = Counter();
    EXPECT_EQ(n->comment, "Used to count total number of iterations. Has not action associated with it!");
    EXPECT_TRUE(n->owners.empty());
    EXPECT_EQ(n->type, Quorvant::pt_uint);
    EXPECT_EQ(n->max.AsUint(), 4294967295u);
    EXPECT_TRUE(bilat->resetPending);
    EXPECT_FALSE(bilat->iteratePending);
}

TEST_F(BilateralStageTest, FirstExecutionResetsToTheInputImage)
{
    const int entries = static_cast<int>(Quorvant::ParameterCount());
    Reload(source);
    const std::string expected = "BilateralProcess: Processing...\n"
                                 "parameters still has " +
                                 std::to_string(entries) +
                                 " entries\n"
                                 "parameters still has " +
                                 std::to_string(entries) +
                                 " entries\n"
                                 "BilatIterations: Set to 0          (u)\n"
                                 "BilatIterations: Set to 0          (i)\n"
                                 "BilateralProcess::Execute: Resetting to input image\n" +
                                 FilterLine(3.0, 17) + "BilateralProcess::Execute: Computed Bilateral Pass\n";
    EXPECT_EQ(Execution(out.Take()), expected);
    EXPECT_TRUE(bilat->valid);
    EXPECT_EQ(sink->executions, 1);
    EXPECT_EQ(Counter()->type, Quorvant::pt_int);
    EXPECT_EQ(Counter()->value.AsInt(), 0);
    EXPECT_TRUE(SamePixels(Temp(), source->image()));
    EXPECT_EQ(Out().width, 24u);
    EXPECT_EQ(Out().height, 16u);
    EXPECT_EQ(Out().nChannels, 3);
    EXPECT_FALSE(SamePixels(Out(), Temp())); // the noise was smoothed
}

TEST_F(BilateralStageTest, UniformImageStaysUniform)
{
    MakeLab(source->image(), 9, 7, Uniform(42.0f, 3.0f, -7.0f));
    Reload(source);
    EXPECT_LT(MaxDeviation(Out(), 0, 42.0f), 1e-4f);
    EXPECT_LT(MaxDeviation(Out(), 1, 3.0f), 1e-5f);
    EXPECT_LT(MaxDeviation(Out(), 2, -7.0f), 1e-5f);
}

// Three iteration steps with sigma changes in between: each step records the
// sigmas in force at its moment and continues from the previous result.
TEST_F(BilateralStageTest, IterationsCountStoreTheirSigmasAndContinueFromTheResult)
{
    Reload(source);
    out.Take();
    const float sigmas[3][2] = {{3.0f, 4.0f}, {3.0f, 6.5f}, {1.5f, 6.5f}};
    Image previous("previous", Quorvant::ct_lab);
    for (unsigned k = 1; k <= 3; ++k) {
        SetF("BilatSigmaH", sigmas[k - 1][0]);
        SetF("BilatSigmaV", sigmas[k - 1][1]);
        previous.CopyFrom(Out());
        out.Take();
        SetB("BilatIterate", true);
        const std::string text = out.Take();
        EXPECT_NE(text.find("BilateralProcess::Execute: This is iteration #" + std::to_string(k) + "\n"),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("Resetting to input image"), std::string::npos);
        EXPECT_TRUE(SamePixels(Temp(), previous)) << "step " << k << " must start from the last result";
        EXPECT_EQ(Counter()->value.AsUint(), k);
        EXPECT_EQ(Counter()->type, Quorvant::pt_uint);
    }
    for (unsigned k = 1; k <= 3; ++k) {
        Parameter* h = FindParameter(("BilatSigmaH" + std::to_string(k)).c_str());
        Parameter* v = FindParameter(("BilatSigmaV" + std::to_string(k)).c_str());
        ASSERT_TRUE(h && v) << k;
        EXPECT_EQ(h->value.AsFloat(), sigmas[k - 1][0]);
        EXPECT_EQ(v->value.AsFloat(), sigmas[k - 1][1]);
        EXPECT_EQ(h->comment, "Stored Parameter value");
        EXPECT_EQ(h->min.AsFloat(), -FLT_MAX);
        EXPECT_EQ(h->max.AsFloat(), FLT_MAX);
        EXPECT_TRUE(h->owners.empty());
        EXPECT_EQ(bilat->GetParameter(h->name.c_str()), nullptr); // registry only
    }
    EXPECT_EQ(FindParameter("BilatSigmaH4"), nullptr);

    // A sigma change between iterations redoes only the current one.
    Image temp("saved", Quorvant::ct_lab);
    temp.CopyFrom(Temp());
    previous.CopyFrom(Out());
    out.Take();
    SetF("BilatSigmaV", 2.0f);
    const std::string text = out.Take();
    EXPECT_EQ(text.find("iteration #"), std::string::npos);
    EXPECT_EQ(text.find("Resetting"), std::string::npos);
    EXPECT_TRUE(SamePixels(Temp(), temp));
    EXPECT_FALSE(SamePixels(Out(), previous));
    EXPECT_EQ(Counter()->value.AsUint(), 3u);
    EXPECT_EQ(FindParameter("BilatSigmaV3")->value.AsFloat(), 6.5f);

    // A reset removes all six pairs and goes back to the input image.
    SetB("BilatReset", true);
    const std::string reset = out.Take();
    EXPECT_NE(reset.find("BilateralProcess::Execute: Resetting to input image\n"), std::string::npos);
    for (const char* gone :
         {"BilatSigmaH1", "BilatSigmaH2", "BilatSigmaH3", "BilatSigmaV1", "BilatSigmaV2", "BilatSigmaV3"}) {
        EXPECT_EQ(FindParameter(gone), nullptr) << gone;
        EXPECT_NE(reset.find(std::string("Deleting Parameter ") + gone + "\n"), std::string::npos) << gone;
    }
    EXPECT_EQ(Counter()->value.AsInt(), 0);
    EXPECT_TRUE(SamePixels(Temp(), source->image()));

    // Counting starts again from 1.
    SetB("BilatIterate", false);
    EXPECT_NE(out.Take().find("This is iteration #1\n"), std::string::npos);
    EXPECT_EQ(FindParameter("BilatSigmaV1")->value.AsFloat(), 2.0f);
}

TEST_F(BilateralStageTest, UpstreamChangeRestartsAndPendingRequestsAccumulate)
{
    Reload(source);
    SetB("BilatIterate", true);
    SetB("BilatIterate", true);
    ASSERT_EQ(Counter()->value.AsUint(), 2u);

    // Both requests recorded while invalid: the reset runs, the step waits.
    bilat->Invalidate(bilat->iterateParameter);
    bilat->Invalidate(nullptr);
    EXPECT_TRUE(bilat->resetPending);
    EXPECT_TRUE(bilat->iteratePending);
    out.Take();
    bilat->Validate();
    std::string text = out.Take();
    EXPECT_NE(text.find("Resetting to input image"), std::string::npos);
    EXPECT_EQ(text.find("iteration #"), std::string::npos);
    EXPECT_EQ(FindParameter("BilatSigmaH1"), nullptr);
    EXPECT_TRUE(bilat->iteratePending);

    // The next execution without a pending reset performs the step.
    SetF("BilatSigmaH", 2.0f);
    text = out.Take();
    EXPECT_NE(text.find("This is iteration #1\n"), std::string::npos);
    EXPECT_FALSE(bilat->iteratePending);

    // A new picture from upstream restarts the iterations.
    Reload(source);
    EXPECT_NE(out.Take().find("Resetting to input image"), std::string::npos);
    EXPECT_EQ(FindParameter("BilatSigmaH1"), nullptr);
}

TEST_F(BilateralStageTest, CounterSetFromOutsideIsContinued)
{
    Reload(source);
    sink->executions = 0;
    out.Take();
    SetU("BilatIterations", 7);
    EXPECT_EQ(out.Take(), "BilatIterations: Set to 7          (u)\n"); // nobody is notified
    EXPECT_EQ(sink->executions, 0);
    SetB("BilatIterate", true);
    EXPECT_NE(out.Take().find("This is iteration #8\n"), std::string::npos);
    EXPECT_NE(FindParameter("BilatSigmaH8"), nullptr);
}

TEST_F(BilateralStageTest, ResetHistoryStopsAtTheFirstGapAndTouchesNothingElse)
{
    Reload(source);
    SetB("BilatIterate", true);
    SetB("BilatIterate", true);
    // A pair beyond a gap, as a hand-edited parameter file can leave it.
    Quorvant::Declare(nullptr, Quorvant::ParameterDeclaration<float>{"BilatSigmaH4", 1.0f, "x", 0.0f, 1.0f});
    const bool wasValid = bilat->valid;
    const int executions = sink->executions;
    const int entries = static_cast<int>(Quorvant::ParameterCount());
    out.Take();
    bilat->ResetHistory();
    const std::string expected =
        "parameters still has " + std::to_string(entries) + " entries\nDeleting Parameter BilatSigmaH1\n" +
        "parameters still has " + std::to_string(entries - 1) + " entries\nDeleting Parameter BilatSigmaH2\n" +
        "parameters still has " + std::to_string(entries - 2) + " entries\n" + "parameters still has " +
        std::to_string(entries - 2) + " entries\nDeleting Parameter BilatSigmaV1\n" + "parameters still has " +
        std::to_string(entries - 3) + " entries\nDeleting Parameter BilatSigmaV2\n" + "parameters still has " +
        std::to_string(entries - 4) + " entries\n" + "BilatIterations: Set to 0          (u)\n";
    EXPECT_EQ(out.Take(), expected);
    EXPECT_NE(FindParameter("BilatSigmaH4"), nullptr);
    EXPECT_EQ(Counter()->value.AsUint(), 0u);
    EXPECT_EQ(bilat->valid, wasValid);
    EXPECT_FALSE(bilat->resetPending);
    EXPECT_FALSE(bilat->iteratePending);
    EXPECT_EQ(sink->executions, executions);
}

// The pass that computes iteration c takes its order from the draw for
// (seed, c): an even draw filters the columns first, an odd one the rows.
TEST_F(BilateralStageTest, PassOrderOfAnIterationFollowsTheParityOfItsDraw)
{
    bool seen[2] = {false, false};
    for (std::uint64_t seed = 1; seed < 64 && !(seen[0] && seen[1]); ++seed) {
        bilat->passOrder.SetSeed(seed);
        Reload(source);
        for (std::uint32_t c = 0; c < 3; ++c) {
            if (c > 0)
                SetB("BilatIterate", true);
            ASSERT_EQ(Counter()->value.AsUint(), c);
            const std::uint64_t draw = bilat->passOrder.Draw(c);
            const Quorvant::Axis first = draw % 2 == 0 ? Quorvant::Axis::Vertical : Quorvant::Axis::Horizontal;
            EXPECT_EQ(bilat->passOrder.FirstDirection(c), first);

            Quorvant::Filter1D filter;
            filter.SetSigma(3.0f);
            Image pass("pass", Quorvant::ct_lab), expected("expected", Quorvant::ct_lab);
            pass.ReshapeLike(Temp());
            expected.ReshapeLike(Temp());
            Quorvant::BilateralPass(filter, pass, Temp(), 4.0f, first);
            Quorvant::BilateralPass(filter, expected, pass, 4.0f, Quorvant::Other(first));
            EXPECT_TRUE(SamePixels(Out(), expected)) << "seed " << seed << " iteration " << c;

            Quorvant::BilateralPass(filter, pass, Temp(), 4.0f, Quorvant::Other(first));
            Quorvant::BilateralPass(filter, expected, pass, 4.0f, first);
            EXPECT_FALSE(SamePixels(Out(), expected)) << "the other order must differ on noise";
            seen[draw % 2] = true;
        }
    }
    EXPECT_TRUE(seen[0] && seen[1]);
}

// The order is a function of the iteration alone: whatever was computed
// before, redoing an iteration with the same sigmas gives the same result.
TEST_F(BilateralStageTest, RecomputingAnIterationKeepsItsPassOrder)
{
    Reload(source);
    Image first("first", Quorvant::ct_lab);
    first.CopyFrom(Out());
    for (int n = 0; n < 4; ++n) {
        SetF("BilatSigmaV", 4.0f); // the value it has: the iteration is simply redone
        EXPECT_TRUE(SamePixels(Out(), first)) << "redone " << n + 1 << " times";
    }
    SetB("BilatIterate", true);
    SetB("BilatIterate", true);
    Image second("second", Quorvant::ct_lab);
    second.CopyFrom(Out());
    SetF("BilatSigmaV", 6.0f);
    SetF("BilatSigmaV", 4.0f);
    EXPECT_TRUE(SamePixels(Out(), second));
}

} // namespace

namespace {

// From the input, "temp" is the input picture itself, not a copy; a further
// iteration gives it a buffer of its own and leaves the input as it was,
// and a stage passed over while the input is remade follows the new one
// instead of pointing at freed pixels.
TEST_F(BilateralStageTest, TempViewsTheInputUntilAnIterationCopiesTheResult)
{
    Reload(source);
    EXPECT_EQ(Temp().data, source->image().data);
    Image input("input", Quorvant::ct_lab);
    input.CopyFrom(source->image());
    SetB("BilatIterate", true);
    EXPECT_NE(Temp().data, source->image().data);
    EXPECT_TRUE(SamePixels(source->image(), input));
    SetF("BilatSigmaV", 2.5f); // redoes the iteration from its own start
    EXPECT_TRUE(SamePixels(source->image(), input));

    SetB("BilatReset", true);
    EXPECT_EQ(Temp().data, source->image().data);
    bilat->SwitchOff(nullptr);
    MakeLab(source->image(), 40, 30, Noise(10.0f, 90.0f));
    Reload(source);
    EXPECT_EQ(Temp().width, 40u);
    EXPECT_TRUE(SamePixels(Temp(), source->image()));
}

} // namespace
