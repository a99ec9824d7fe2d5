// The four abstraction stages linked as the engine links them, fed by a test
// source and drained by a test sink.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "framework/StageGraph.h"
#include "kernels/color/PixelOps.h"
#include "PhotoLoader.h"
#include "stages/BilateralProcess.h"
#include "stages/ColorQuantizationProcesses.h"
#include "stages/DoGProcesses.h"
#include "stages/WarpSharpProcesses.h"
#include "StageTestSupport.h"

using namespace QuorvantTest;

namespace {

// The validation lines of a wave, in order.
std::vector<std::string> ValidateLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find("->Validate:") != std::string::npos)
            lines.push_back(line);
    return lines;
}

std::vector<std::string> Executes(std::initializer_list<const char*> names)
{
    std::vector<std::string> lines;
    char buffer[128];
    for (const char* n : names) {
        if (std::string(n) == "refused") {
            lines.push_back("WarpSharpProcess->Validate: Cannot Execute, some inputs invalid!");
            continue;
        }
        std::snprintf(buffer, sizeof buffer, "%-10s->Validate: Executing ...", n);
        lines.push_back(buffer);
        lines.push_back(std::string(buffer) + " SUCCEEDED");
    }
    return lines;
}

class StageGraphTest : public StageTest {
protected:
    TestSource* source = nullptr;
    Quorvant::BilateralProcess* bilat = nullptr;
    Quorvant::DoGProcess* dog = nullptr;
    Quorvant::DoGCSProcess* cs = nullptr;
    Quorvant::SoftColorQuantizationProcess* quant = nullptr;
    Quorvant::WarpSharpProcess* warp = nullptr;
    TestSink* sink = nullptr;

    void SetUp() override
    {
        StageTest::SetUp();
        source = Make<TestSource>();
        bilat = Make<Quorvant::BilateralProcess>();
        dog = Make<Quorvant::DoGProcess>();
        cs = Make<Quorvant::DoGCSProcess>();
        quant = Make<Quorvant::SoftColorQuantizationProcess>();
        warp = Make<Quorvant::WarpSharpProcess>();
        sink = Make<TestSink>();
        Quorvant::LinkStageGraph({source, bilat, cs, dog, quant, warp, sink});
        MakeLab(source->image(), 40, 30, Noise(20.0f, 80.0f));
        out.Take();
    }
};

TEST_F(StageGraphTest, FirstWaveVisitsTheMergeTwiceAndExecutesItOnce)
{
    Reload(source);
    EXPECT_EQ(ValidateLines(out.Take()),
              Executes({"TestSource", "BilateralProcess", "DoGCSProcess", "DoGProcess", "refused",
                        "SoftColorQuantizationProcess", "WarpSharpProcess", "TestSink"}));
    EXPECT_EQ(sink->executions, 1);
    EXPECT_EQ(warp->inputs[0], dog);
    EXPECT_EQ(warp->inputs[1], quant);
    EXPECT_EQ(warp->GetImage("Sharpened")->width, 40u);
}

TEST_F(StageGraphTest, EdgeParameterReexecutesOnlyTheStagesBelowIt)
{
    Reload(source);
    out.Take();
    SetF("DoGZero", 0.1f);
    EXPECT_EQ(out.Take(), "DoGZero        : Set to 0.1        (f)\n"
                          "DoGProcess: Parameter DoGZero    update...\n"
                          "DoGProcess: Invalidating...\n"
                          "WarpSharpProcess::Invalidate: Will compute ALL from scratch (EXTERN)...\n"
                          "WarpSharpProcess: Invalidating...\n"
                          "TestSink  : Invalidating...\n"
                          "... Done invalidating\n\n"
                          "Now Re-Validating...\n\n"
                          "DoGProcess->Validate: Executing ...\n"
                          "DoGProcess: Processing...\n"
                          "DoGProcess->Validate: Executing ... SUCCEEDED\n"
                          "WarpSharpProcess->Validate: Executing ...\n"
                          "WarpSharpProcess: Processing...\n" +
                              FilterLine(0.04f, 3) +
                              "WarpSharpProcess->Validate: Executing ... SUCCEEDED\n"
                              "TestSink  ->Validate: Executing ...\n"
                              "TestSink  ->Validate: Executing ... SUCCEEDED\n"
                              "... Done re-validating. Hope you like the result\n\n");
}

TEST_F(StageGraphTest, StrengthReexecutesOnlyTheResampling)
{
    Reload(source);
    out.Take();
    SetF("WarpSharpStrength", 0.002f);
    EXPECT_EQ(out.Take(), "WarpSharpStrength: Set to 0.002      (f)\n"
                          "WarpSharpProcess: Parameter WarpSharpStrength update...\n"
                          "WarpSharpProcess::Invalidate: Will compute sharpened image using existing warpmap...\n"
                          "WarpSharpProcess: Invalidating...\n"
                          "TestSink  : Invalidating...\n"
                          "... Done invalidating\n\n"
                          "Now Re-Validating...\n\n"
                          "WarpSharpProcess->Validate: Executing ...\n"
                          "WarpSharpProcess: Processing...\n"
                          "WarpSharpProcess->Validate: Executing ... SUCCEEDED\n"
                          "TestSink  ->Validate: Executing ...\n"
                          "TestSink  ->Validate: Executing ... SUCCEEDED\n"
                          "... Done re-validating. Hope you like the result\n\n");
}

TEST_F(StageGraphTest, EachParameterStartsTheWaveAtItsStage)
{
    Reload(source);
    struct Case {
        const char* parameter;
        float value;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"BilatSigmaH", 2.0f,
         Executes({"BilateralProcess", "DoGCSProcess", "DoGProcess", "refused", "SoftColorQuantizationProcess",
                   "WarpSharpProcess", "TestSink"})},
        {"DoGSigma", 1.5f, Executes({"DoGCSProcess", "DoGProcess", "WarpSharpProcess", "TestSink"})},
        {"QuantSobel", 8.0f, Executes({"SoftColorQuantizationProcess", "WarpSharpProcess", "TestSink"})},
        {"WarpSharpBlur", 0.5f, Executes({"WarpSharpProcess", "TestSink"})},
    };
    for (const Case& k : cases) {
        out.Take();
        SetF(k.parameter, k.value);
        EXPECT_EQ(ValidateLines(out.Take()), k.lines) << k.parameter;
    }
    // A button of the bilateral stage runs the same wave as its sigmas.
    out.Take();
    SetB("BilatIterate", true);
    EXPECT_EQ(ValidateLines(out.Take()), cases[0].lines);
}

TEST_F(StageGraphTest, EdgesAndColourSwitchesShapeTheFinalPicture)
{
    MakeLab(source->image(), 12, 9, Uniform(60.0f, 20.0f, -10.0f));
    Reload(source);
    Image& sharpened = *warp->GetImage("Sharpened");

    // Colour off: edges on white; with a flat picture the edges are white too.
    SetB("QuantColorShow", false);
    EXPECT_LT(MaxDeviation(sharpened, 0, 100.0f), 1e-3f);
    EXPECT_LT(MaxDeviation(sharpened, 1, 0.0f), 1e-3f);
    SetB("QuantColorShow", true);

    // Edges off and a darkening zero level: the picture keeps its lightness.
    SetF("DoGZero", 0.9f);
    EXPECT_GT(MaxDeviation(sharpened, 0, 60.0f), 10.0f); // darkened by the edge image
    SetB("DoGShow", false);
    EXPECT_FALSE(dog->active);
    EXPECT_FALSE(cs->active);
    // Away from the unquantized border ring the merged picture is flat, the
    // field zero, and the result the quantized colours themselves.
    const Image& quantized = *quant->GetImage("Quantized");
    for (unsigned y = 2; y + 2 < 9; ++y)
        for (unsigned x = 2; x + 2 < 12; ++x)
            EXPECT_NEAR(Px(sharpened, x, y)[0], Px(quantized, x, y)[0], 1e-3f) << x << "," << y;
    EXPECT_GT(std::fabs(Px(quantized, 5, 5)[0] - 60.0f), 1.0f); // the interior was quantized
}

TEST_F(StageGraphTest, PhotoRunsThroughTheWholeGraph)
{
    ASSERT_TRUE(LoadPhotoLab(PhotoPath("chelsea.png"), source->image()));
    Reload(source);
    ASSERT_TRUE(sink->valid);
    const Image& edges = *dog->GetImage("Edges");
    const Image& quantized = *quant->GetImage("Quantized");
    const Image& sharpened = *warp->GetImage("Sharpened");
    EXPECT_EQ(sharpened.width, 451u);
    EXPECT_EQ(sharpened.height, 300u);

    // Edge values lie between 100 * black and 100 * white, and lines exist.
    float lo = 100.0f, hi = 0.0f;
    std::size_t white = 0;
    for (unsigned y = 0; y < edges.height; ++y)
        for (unsigned x = 0; x < edges.width; ++x) {
            const float e = *Px(edges, x, y);
            lo = std::min(lo, e);
            hi = std::max(hi, e);
            white += e == 100.0f;
        }
    EXPECT_GE(lo, 20.0f);
    EXPECT_LE(hi, 100.0f);
    EXPECT_LT(lo, 60.0f);
    EXPECT_GT(white, edges.width * edges.height / 2);

    // The resampling is a convex blend of the merged picture.
    Image merged("merged", Quorvant::ct_lab);
    merged.CopyFrom(quantized);
    Quorvant::MultiplyLightness(edges, merged);
    for (unsigned c = 0; c < 3; ++c) {
        float mlo = 1e9f, mhi = -1e9f, slo = 1e9f, shi = -1e9f;
        for (unsigned y = 0; y < merged.height; ++y)
            for (unsigned x = 0; x < merged.width; ++x) {
                mlo = std::min(mlo, Px(merged, x, y)[c]);
                mhi = std::max(mhi, Px(merged, x, y)[c]);
                slo = std::min(slo, Px(sharpened, x, y)[c]);
                shi = std::max(shi, Px(sharpened, x, y)[c]);
            }
        EXPECT_GE(slo, mlo - 1e-3f) << c;
        EXPECT_LE(shi, mhi + 1e-3f) << c;
    }
    EXPECT_FALSE(SamePixels(sharpened, merged)); // the warp moved something
}

} // namespace

TEST_F(StageGraphTest, FrozenEdgesOfASmallerPictureAreRecomputedForALargerOne)
{
    Reload(source);
    SetB("DoGUpdateInput", false); // the centre and surround keep the 40 x 30 blurs
    const Image& sharpened = *warp->GetImage("Sharpened");
    const Image& center = *cs->GetImage("Center");
    ASSERT_EQ(sharpened.width, 40u);
    ASSERT_EQ(center.width, 40u);
    out.Take();

    // Blurs of another size cannot be kept for this picture: the inactive
    // stage computes them once, and the edges stay frozen at those.
    MakeLab(source->image(), 64, 48, Noise(10.0f, 90.0f, 7));
    Reload(source);
    const std::string text = out.Take();
    EXPECT_EQ(text.find("FAILURE"), std::string::npos) << text;
    EXPECT_TRUE(warp->valid);
    EXPECT_FALSE(cs->active);
    EXPECT_EQ(center.width, 64u);
    EXPECT_EQ(sharpened.width, 64u);
    EXPECT_NE(text.find("DoGCSProcess->Validate: INACTIVE, not executing ...\n"), std::string::npos) << text;
    EXPECT_NE(text.find("DoGCSProcess::Execute: Computed Center\n"), std::string::npos) << text;

    // A further picture of the same size keeps the frozen blurs.
    out.Take();
    Reload(source);
    EXPECT_EQ(out.Take().find("DoGCSProcess::Execute: Computed Center\n"), std::string::npos);
}

TEST_F(StageGraphTest, ColourSwitchedOffFollowsTheSizeOfANewPicture)
{
    Reload(source);
    SetB("QuantColorShow", false);
    out.Take();
    MakeLab(source->image(), 64, 48, Noise(10.0f, 90.0f, 3));
    Reload(source);
    const std::string text = out.Take();
    EXPECT_NE(text.find("SoftColorQuantizationProcess->Validate: INACTIVE, not executing ...\n"), std::string::npos);
    EXPECT_EQ(text.find("Deactivating"), std::string::npos); // no second deactivation message
    const Image& quantized = *quant->GetImage("Quantized");
    EXPECT_EQ(quantized.width, 64u);
    EXPECT_EQ(quantized.height, 48u);
    EXPECT_EQ(MaxDeviation(quantized, 0, 100.0f), 0.0f);
    EXPECT_EQ(MaxDeviation(quantized, 1, 0.0f), 0.0f);
    const Image& sharpened = *warp->GetImage("Sharpened");
    EXPECT_TRUE(warp->valid);
    EXPECT_EQ(sharpened.width, 64u);
    EXPECT_EQ(sharpened.height, 48u);
}
