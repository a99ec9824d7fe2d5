#include <cmath>

#include "kernels/gaussian/Filter1D.h"
#include "kernels/quantize/SoftThreshold.h"
#include "stages/BilateralProcess.h"
#include "stages/DoGProcesses.h"
#include "StageTestSupport.h"

using namespace QuorvantTest;
using Quorvant::FindParameter;

namespace {

// Soft threshold on one pixel: centre c, surround u.
float Threshold(float c, float u, float scale, float zero, float softness, float black, float white)
{
    Image center("c", Quorvant::ct_lightness), surround("s", Quorvant::ct_lightness), edges("e", Quorvant::ct_rgb);
    MakeSingle(center, 1, 1, [=](unsigned, unsigned) { return c; });
    MakeSingle(surround, 1, 1, [=](unsigned, unsigned) { return u; });
    Quorvant::SoftThreshold(edges, center, surround, scale, zero, softness, black, white);
    EXPECT_EQ(edges.colorTag, Quorvant::ct_lightness);
    EXPECT_EQ(edges.nChannels, 1);
    return *Px(edges, 0, 0);
}

TEST(SoftThreshold, ValuesAcrossTheThreshold)
{
    struct Case {
        const char* what;
        float c, u, scale, zero, softness, black, white, expected;
    };
    const Case cases[] = {
        // D = -0.01125 with the defaults lies at the half-way point: tanh = -0.5.
        {"half-way point", -1.125f, 0.0f, 0.98125f, 0.0f, 0.6f, 0.2f, 1.0f, 60.0f},
        {"flat region above zero", 50.0f, 50.0f, 0.98125f, 0.0f, 0.6f, 0.2f, 1.0f, 100.0f},
        {"strong negative response", 0.0f, 90.0f, 0.98125f, 0.0f, 0.6f, 0.2f, 1.0f, 20.0f},
        {"white equals black", 10.0f, 90.0f, 0.98125f, 0.0f, 0.6f, 0.5f, 0.5f, 50.0f},
        // Infinite slope: a hard threshold, and 0 times infinity comes out white.
        {"scale 1, flat", 50.0f, 50.0f, 1.0f, 0.0f, 0.6f, 0.2f, 0.9f, 90.0f},
        {"scale 1, below", 40.0f, 50.0f, 1.0f, 0.0f, 0.6f, 0.2f, 0.9f, 20.0f},
        {"scale 1, above", 60.0f, 50.0f, 1.0f, 0.0f, 0.6f, 0.2f, 0.9f, 90.0f},
        {"softness 0, zero response", 0.0f, 0.0f, 0.98125f, 0.0f, 0.0f, 0.2f, 0.8f, 80.0f},
        {"softness 0, below", 0.0f, 10.0f, 0.98125f, 0.0f, 0.0f, 0.2f, 0.8f, 20.0f},
    };
    for (const Case& k : cases) {
        const float e = Threshold(k.c, k.u, k.scale, k.zero, k.softness, k.black, k.white);
        EXPECT_FALSE(std::isnan(e)) << k.what;
        EXPECT_NEAR(e, k.expected, 1e-3f) << k.what;
    }
    // Negative softness inverts: a flat region above the zero level darkens.
    EXPECT_LT(Threshold(50.0f, 50.0f, 0.98125f, 0.0f, -0.6f, 0.2f, 1.0f), 99.0f);
    EXPECT_EQ(Threshold(0.0f, 90.0f, 0.98125f, 0.0f, -0.6f, 0.2f, 1.0f), 100.0f);
}

class DoGStageTest : public StageTest {
protected:
    TestSource* source = nullptr;
    Quorvant::BilateralProcess* bilat = nullptr;
    Quorvant::DoGProcess* dog = nullptr;
    Quorvant::DoGCSProcess* cs = nullptr;
    TestSink* sink = nullptr;

    void SetUp() override
    {
        StageTest::SetUp();
        source = Make<TestSource>();
        bilat = Make<Quorvant::BilateralProcess>();
        dog = Make<Quorvant::DoGProcess>();
        cs = Make<Quorvant::DoGCSProcess>();
        sink = Make<TestSink>();
        Quorvant::Connect(source, bilat);
        Quorvant::Connect(bilat, cs);
        Quorvant::Connect(cs, dog);
        Quorvant::Connect(dog, sink);
        MakeLab(source->image(), 32, 24, Noise(30.0f, 70.0f));
        out.Take();
    }

    Image& Center() { return *cs->GetImage("Center"); }
    Image& Surround() { return *cs->GetImage("Surround"); }
    Image& Edges() { return *dog->GetImage("Edges"); }

    // Centre blur of the bilateral result, computed here independently of the stage.
    void BlurOut(Image& dst, float sigma)
    {
        Quorvant::Filter1D f;
        f.SetSigma(sigma);
        Image tmp("tmp", Quorvant::ct_rgb);
        const Image& src = *bilat->GetImage("out");
        tmp.Allocate(Image::t_float, 1, src.width, src.height, nullptr);
        dst.Allocate(Image::t_float, 1, src.width, src.height, nullptr);
        f.Convolve(src, tmp, Quorvant::Axis::Horizontal);
        f.Convolve(tmp, dst, Quorvant::Axis::Vertical);
    }
};

TEST_F(DoGStageTest, ParametersImagesAndTheSharedSwitch)
{
    struct Row {
        const char* name;
        float value, min, max;
        const char* comment;
    };
    const Row floats[] = {
        {"DoGScaleSurround", 0.98125f, 0.88125f, 1.08125f,
         "Multiply surround field by this value before subtraction with center"},
        {"DoGBlackValue", 0.2f, 0.0f, 1.0f, "The darkest value returned by soft threshold"},
        {"DoGWhiteValue", 1.0f, 0.0f, 1.0f, "The brightest value returned by soft threshold"},
        {"DoGZero", 0.0f, -1.0f, 1.05f,
         "Increasing this will cause dark regions of the image to appear in the edge image."},
        {"DoGSoftness", 0.6f, -2.0f, 2.0f, "Softens the edges.  Negative values will invert the edge image."},
        {"DoGSigma", 2.0f, 0.0f, 10.0f, "Spatial scale of central receptive field."},
    };
    for (const Row& r : floats) {
        Parameter* p = FindParameter(r.name);
        ASSERT_NE(p, nullptr) << r.name;
        EXPECT_EQ(p->type, Quorvant::pt_float) << r.name;
        EXPECT_EQ(p->value.AsFloat(), r.value) << r.name;
        EXPECT_EQ(p->min.AsFloat(), r.min) << r.name;
        EXPECT_EQ(p->max.AsFloat(), r.max) << r.name;
        EXPECT_EQ(p->comment, r.comment) << r.name;
    }
    const char* dogNames[] = {"DoGScaleSurround", "DoGBlackValue", "DoGWhiteValue",
                              "DoGZero",          "DoGSoftness",   "DoGShow"};
    ASSERT_EQ(dog->parameters.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(dog->parameters[i]->name, dogNames[i]);
    const char* csNames[] = {"DoGSigma", "DoGUpdateInput", "DoGShow", "DoGFixAt"};
    ASSERT_EQ(cs->parameters.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(cs->parameters[i]->name, csNames[i]);

    Parameter* show = FindParameter("DoGShow");
    EXPECT_NE(dynamic_cast<Quorvant::ActivationParameter*>(show), nullptr);
    EXPECT_EQ(show->comment, "If active, have color in final image, else only have edges.");
    ASSERT_EQ(show->owners.size(), 2u);
    EXPECT_EQ(show->owners[0], dog);
    EXPECT_EQ(show->owners[1], cs);
    Parameter* update = FindParameter("DoGUpdateInput");
    EXPECT_NE(dynamic_cast<Quorvant::ActivationParameter*>(update), nullptr);
    EXPECT_EQ(update->comment,
              "If true use current bilat output to compute edges. Otherwise, use last computed values.");
    Parameter* fixAt = FindParameter("DoGFixAt");
    EXPECT_TRUE(fixAt->owners.empty());
    EXPECT_EQ(fixAt->type, Quorvant::pt_uint);
    EXPECT_EQ(fixAt->max.AsUint(), 4294967295u);
    EXPECT_EQ(fixAt->comment, "At which bilateral iteration to fix the DoG input.");

    EXPECT_EQ(cs->images[0]->name, "Center");
    EXPECT_EQ(cs->images[1]->name, "Surround");
    EXPECT_EQ(dog->images[0]->name, "Edges");
    for (Image* img : {cs->images[0], cs->images[1], dog->images[0]})
        EXPECT_EQ(img->colorTag, Quorvant::ct_lightness);
}

TEST_F(DoGStageTest, CentreSurroundPrintsItsStepsAndBlursTheLightness)
{
    Reload(source);
    const std::string text = out.Take();
    const std::string expected = "DoGCSProcess: Processing...\n" + FilterLine(2.0, 11) +
                                 "DoGCSProcess::Execute: Computed Center\n" + FilterLine(2.0f * 1.6f, 17) +
                                 "DoGCSProcess::Execute: Computed Surround\n";
    EXPECT_EQ(
        Between(text, "DoGCSProcess->Validate: Executing ...\n", "DoGCSProcess->Validate: Executing ... SUCCEEDED\n"),
        expected);
    Image c("c", Quorvant::ct_rgb), s("s", Quorvant::ct_rgb);
    BlurOut(c, 2.0f);
    BlurOut(s, 3.2f);
    EXPECT_TRUE(SamePixels(Center(), c));
    EXPECT_TRUE(SamePixels(Surround(), s));
    EXPECT_EQ(Center().colorTag, Quorvant::ct_lightness);
    EXPECT_EQ(Center().stride, 4 * 32);
    EXPECT_EQ(sink->executions, 1);
}

TEST_F(DoGStageTest, UniformImageGivesUniformBlursAndWhiteEdges)
{
    MakeLab(source->image(), 20, 15, Uniform(55.0f, 12.0f, -3.0f));
    Reload(source);
    EXPECT_EQ(Center().width, 20u);
    EXPECT_EQ(Center().height, 15u);
    EXPECT_LT(MaxDeviation(Center(), 0, 55.0f), 1e-3f);
    EXPECT_LT(MaxDeviation(Surround(), 0, 55.0f), 1e-3f);
    EXPECT_EQ(MaxDeviation(Edges(), 0, 100.0f), 0.0f);
}

TEST_F(DoGStageTest, RaisedZeroDarkensFlatRegionsBelowIt)
{
    SetF("DoGZero", 0.5f);
    struct Case {
        float lightness;
        float expected;
    };
    // D = 0.01875 (L/100 - 0.5); below 0 the edge value falls along the tangent.
    const double q = 0.549306 / (0.01875 * 0.6);
    const Case cases[] = {
        {40.0f, static_cast<float>((1.0 + 0.8 * std::tanh(0.01875 * (0.4 - 0.5) * q)) * 100.0)},
        {60.0f, 100.0f},
    };
    for (const Case& k : cases) {
        MakeLab(source->image(), 12, 10, Uniform(k.lightness));
        Reload(source);
        EXPECT_LT(MaxDeviation(Edges(), 0, k.expected), 2e-3f) << k.lightness;
    }
    EXPECT_LT(cases[0].expected, 100.0f);
}

TEST_F(DoGStageTest, FrozenInputIgnoresIterationsUntilUnfrozen)
{
    Reload(source);
    SetB("BilatIterate", true);
    out.Take();
    SetB("DoGUpdateInput", false);
    const std::string text = out.Take();
    EXPECT_NE(text.find("DoGFixAt       : Set to 1          (u)\n"), std::string::npos) << text;
    EXPECT_FALSE(cs->active);
    EXPECT_TRUE(dog->active);
    EXPECT_EQ(FindParameter("DoGFixAt")->value.AsUint(), 1u);

    Image center("c", Quorvant::ct_rgb), surround("s", Quorvant::ct_rgb), edges("e", Quorvant::ct_rgb),
        bilatOut("o", Quorvant::ct_rgb);
    center.CopyFrom(Center());
    surround.CopyFrom(Surround());
    edges.CopyFrom(Edges());
    bilatOut.CopyFrom(*bilat->GetImage("out"));
    const int executions = sink->executions;

    SetB("BilatIterate", true);
    SetB("BilatIterate", true);
    EXPECT_EQ(FindParameter("BilatIterations")->value.AsUint(), 3u);
    EXPECT_FALSE(SamePixels(*bilat->GetImage("out"), bilatOut)); // the colours kept iterating
    EXPECT_TRUE(SamePixels(Center(), center));
    EXPECT_TRUE(SamePixels(Surround(), surround));
    EXPECT_TRUE(SamePixels(Edges(), edges));
    EXPECT_EQ(sink->executions, executions + 2);
    EXPECT_EQ(FindParameter("DoGFixAt")->value.AsUint(), 1u);

    out.Take();
    SetB("DoGUpdateInput", true);
    EXPECT_NE(out.Take().find("DoGFixAt       : Set to 0          (u)\n"), std::string::npos);
    EXPECT_TRUE(cs->active);
    EXPECT_EQ(FindParameter("DoGFixAt")->value.AsUint(), 0u);
    Image expected("x", Quorvant::ct_rgb);
    BlurOut(expected, 2.0f);
    EXPECT_TRUE(SamePixels(Center(), expected)); // follows the current bilateral result again
    EXPECT_FALSE(SamePixels(Center(), center));
}

TEST_F(DoGStageTest, ShowSwitchesBothStagesAndActivationIsRefusedWhileFrozen)
{
    Reload(source);
    SetF("DoGWhiteValue", 0.9f);
    SetB("DoGShow", false);
    EXPECT_FALSE(dog->active);
    EXPECT_FALSE(cs->active);
    EXPECT_EQ(Edges().width, 32u);
    EXPECT_EQ(Edges().height, 24u);
    EXPECT_EQ(MaxDeviation(Edges(), 0, 90.0f), 0.0f);
    EXPECT_TRUE(sink->valid);

    SetB("DoGShow", true);
    EXPECT_TRUE(dog->active);
    EXPECT_TRUE(cs->active);
    EXPECT_GT(MaxDeviation(Edges(), 0, 90.0f), 1.0f); // edges drawn again

    // Frozen: DoGShow brings back the DoG stage but not the centre-surround.
    SetB("DoGUpdateInput", false);
    SetB("DoGShow", false);
    SetB("DoGShow", true);
    EXPECT_TRUE(dog->active);
    EXPECT_FALSE(cs->active);

    // A host activation is refused the same way, silently and without invalidating.
    out.Take();
    const bool wasValid = cs->valid;
    EXPECT_FALSE(cs->Activate(true, nullptr));
    EXPECT_FALSE(cs->active);
    EXPECT_EQ(cs->valid, wasValid);
    EXPECT_EQ(out.Take(), "");

    // With DoGShow off, switching DoGUpdateInput on clears DoGFixAt but stays refused.
    SetB("DoGShow", false);
    SetU("DoGFixAt", 5);
    SetB("DoGUpdateInput", true);
    EXPECT_EQ(FindParameter("DoGFixAt")->value.AsUint(), 0u);
    EXPECT_FALSE(cs->active);
}

TEST_F(DoGStageTest, ChangingAThresholdParameterKeepsTheBlurs)
{
    Reload(source);
    out.Take();
    SetF("DoGSoftness", 0.3f);
    const std::string text = out.Take();
    EXPECT_EQ(text.find("DoGCSProcess->Validate: Executing"), std::string::npos);
    EXPECT_NE(text.find("DoGProcess->Validate: Executing ... SUCCEEDED"), std::string::npos);
}

TEST_F(DoGStageTest, AssertionReports)
{
    // Inputs without the images the stages look for.
    auto* bare = Make<TestSource>("BareSource", "Lab");
    auto* flat = Make<TestSource>("FlatSource", "out", Quorvant::ct_lightness);
    MakeSingle(flat->image(), 4, 4, [](unsigned, unsigned) { return 1.0f; });

    cs->inputs = {bare};
    out.Take();
    EXPECT_FALSE(cs->Execute());
    EXPECT_EQ(out.Take(), "DoGCSProcess: Processing...\nFAILURE (.\\DoGProcesses : 148)\nsrc && src->nChannels == 3\n");
    cs->inputs = {flat};
    EXPECT_FALSE(cs->Execute());
    EXPECT_NE(out.Take().find("FAILURE (.\\DoGProcesses : 148)\n"), std::string::npos);

    dog->inputs = {bare};
    EXPECT_FALSE(dog->Execute());
    EXPECT_EQ(out.Take(), "DoGProcess: Processing...\nFAILURE (.\\DoGProcesses : 77)\ncenter && surround && edges\n");
}

} // namespace
