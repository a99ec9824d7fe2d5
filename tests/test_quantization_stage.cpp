#include <cmath>

#include "kernels/quantize/SoftQuantize.h"
#include "stages/ColorQuantizationProcesses.h"
#include "StageTestSupport.h"

using namespace QuorvantTest;
using Quorvant::FindParameter;

namespace {

// Expected soft-quantized lightness for band width 100 / levels.
double Quantized(double l, unsigned levels, double sharpness)
{
    const double band = 100.0 / levels;
    const double half = band / 2.0;
    const double q = std::min(std::floor(l / band + 0.5) * band, 100.0);
    return q + half * std::tanh(sharpness * (l - q) / half);
}

class QuantStageTest : public StageTest {
protected:
    TestSource* source = nullptr;
    Quorvant::SoftColorQuantizationProcess* quant = nullptr;
    TestSink* sink = nullptr;

    void SetUp() override
    {
        StageTest::SetUp();
        source = Make<TestSource>("TestSource", "out");
        quant = Make<Quorvant::SoftColorQuantizationProcess>();
        sink = Make<TestSink>();
        Quorvant::Connect(source, quant);
        Quorvant::Connect(quant, sink);
        out.Take();
    }
    Image& Q() { return *quant->GetImage("Quantized"); }
};

TEST_F(QuantStageTest, ParametersAndImage)
{
    ASSERT_EQ(quant->images.size(), 1u);
    EXPECT_EQ(Q().name, "Quantized");
    EXPECT_EQ(Q().colorTag, Quorvant::ct_lab);
    const char* names[] = {"QuantLevels", "QuantSobel", "QuantMin", "QuantRange", "QuantActive", "QuantColorShow"};
    ASSERT_EQ(quant->parameters.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(quant->parameters[i]->name, names[i]);

    Parameter* levels = FindParameter("QuantLevels");
    EXPECT_EQ(levels->type, Quorvant::pt_uint);
    EXPECT_EQ(levels->value.AsUint(), 8u);
    EXPECT_EQ(levels->min.AsUint(), 2u);
    EXPECT_EQ(levels->max.AsUint(), 20u);
    EXPECT_EQ(levels->comment, "Number of quantization Bins.");
    struct Row {
        const char* name;
        float value, min, max;
        const char* comment;
    };
    const Row floats[] = {
        {"QuantSobel", 4.0f, 0.0f, 400.0f, "Sharpness of the Quantization."},
        {"QuantMin", 3.0f, 0.0f, 10.0f, "Lower Sharpness value."},
        {"QuantRange", 2.0f, 0.5f, 10.0f, "Sharpness value Range (Min ... Min+Range)."},
    };
    for (const Row& r : floats) {
        Parameter* p = FindParameter(r.name);
        EXPECT_EQ(p->value.AsFloat(), r.value) << r.name;
        EXPECT_EQ(p->min.AsFloat(), r.min) << r.name;
        EXPECT_EQ(p->max.AsFloat(), r.max) << r.name;
        EXPECT_EQ(p->comment, r.comment) << r.name;
    }
    EXPECT_EQ(FindParameter("QuantActive")->comment, "If true, quantize image, otherwise don't.");
    EXPECT_EQ(dynamic_cast<Quorvant::ActivationParameter*>(FindParameter("QuantActive")), nullptr);
    Parameter* show = FindParameter("QuantColorShow");
    EXPECT_NE(dynamic_cast<Quorvant::ActivationParameter*>(show), nullptr);
    EXPECT_EQ(show->comment, "If active, have color in final image, else only have edges.");
}

// Uniform pictures: the gradient is 0, so the sharpness is QuantMin (3).
TEST_F(QuantStageTest, LightnessGoesToItsBandCentre)
{
    struct Case {
        float lightness;
        double centre;
    };
    const Case cases[] = {{6.25f, 12.5}, {99.0f, 100.0}, {12.5f, 12.5}, {50.0f, 50.0}, {3.0f, 0.0}, {106.0f, 100.0}};
    for (const Case& k : cases) {
        MakeLab(source->image(), 6, 5, Uniform(k.lightness, 7.0f, -9.0f));
        Reload(source);
        const float expected = static_cast<float>(Quantized(k.lightness, 8, 3.0));
        for (unsigned y = 1; y < 4; ++y)
            for (unsigned x = 1; x < 5; ++x) {
                const float* p = Px(Q(), x, y);
                EXPECT_NEAR(p[0], expected, 1e-4f) << k.lightness;
                EXPECT_LT(std::fabs(p[0] - k.centre), 6.25) << k.lightness << " stays within half a band";
                EXPECT_EQ(p[1], 7.0f);
                EXPECT_EQ(p[2], -9.0f);
            }
        // The border rows and columns pass through.
        for (unsigned x = 0; x < 6; ++x) {
            EXPECT_EQ(Px(Q(), x, 0)[0], k.lightness);
            EXPECT_EQ(Px(Q(), x, 4)[0], k.lightness);
        }
        for (unsigned y = 0; y < 5; ++y) {
            EXPECT_EQ(Px(Q(), 0, y)[0], k.lightness);
            EXPECT_EQ(Px(Q(), 5, y)[0], k.lightness);
        }
    }
    // A value on a band centre keeps it exactly; 6.25 is pulled up, not down.
    MakeLab(source->image(), 3, 3, Uniform(12.5f));
    Reload(source);
    EXPECT_EQ(Px(Q(), 1, 1)[0], 12.5f);
    MakeLab(source->image(), 3, 3, Uniform(6.25f));
    Reload(source);
    EXPECT_GT(Px(Q(), 1, 1)[0], 6.25f);
}

// A vertical step 20 | 30: the Sobel magnitude beside it is 40. The
// sharpness grows with the gradient up to QuantSobel and stays there.
TEST_F(QuantStageTest, SharpnessFollowsTheGradientUpToItsCap)
{
    MakeLab(source->image(), 6, 3, [](unsigned x, unsigned) {
        return std::array<float, 3>{x < 3 ? 20.0f : 30.0f, 0.0f, 0.0f};
    });
    struct Case {
        float sobel;
        double sharpness;
    };
    const Case cases[] = {{4.0f, 5.0}, {40.0f, 5.0}, {80.0f, 4.0}, {0.0f, 3.0}};
    for (const Case& k : cases) {
        SetF("QuantSobel", k.sobel);
        Reload(source);
        EXPECT_NEAR(Px(Q(), 2, 1)[0], Quantized(20.0, 8, k.sharpness), 1e-4) << k.sobel;
        EXPECT_NEAR(Px(Q(), 3, 1)[0], Quantized(30.0, 8, k.sharpness), 1e-4) << k.sobel;
        EXPECT_NEAR(Px(Q(), 1, 1)[0], Quantized(20.0, 8, 3.0), 1e-4) << "flat neighbour, sobel " << k.sobel;
        EXPECT_FALSE(std::isnan(Px(Q(), 1, 1)[0]));
    }
}

TEST_F(QuantStageTest, PicturesWithoutInteriorPassThrough)
{
    const unsigned shapes[][2] = {{1, 1}, {1, 5}, {2, 5}, {5, 1}, {5, 2}, {2, 2}};
    for (const auto& s : shapes) {
        MakeLab(source->image(), s[0], s[1], Noise(0.0f, 100.0f));
        Reload(source);
        EXPECT_TRUE(quant->valid);
        EXPECT_TRUE(SamePixels(Q(), source->image())) << s[0] << "x" << s[1];
    }
}

TEST_F(QuantStageTest, InactiveQuantizationIsAViewOfTheInput)
{
    MakeLab(source->image(), 8, 8, Noise(0.0f, 100.0f));
    Reload(source);
    EXPECT_FALSE(Q().borrowed);
    SetB("QuantActive", false);
    EXPECT_TRUE(Q().borrowed);
    EXPECT_EQ(Q().data, source->image().data);
    EXPECT_TRUE(SamePixels(Q(), source->image()));

    SetB("QuantActive", true);
    EXPECT_FALSE(Q().borrowed);
    EXPECT_NE(Q().data, source->image().data);
    EXPECT_FALSE(SamePixels(Q(), source->image()));
}

TEST_F(QuantStageTest, ColourSwitchOffGivesWhite)
{
    MakeLab(source->image(), 7, 5, Noise(0.0f, 100.0f));
    Image original("o", Quorvant::ct_lab);
    original.CopyFrom(source->image());
    Reload(source);
    // While a view of the input, switching off must not paint the input white.
    SetB("QuantActive", false);
    out.Take();
    SetB("QuantColorShow", false);
    EXPECT_NE(out.Take().find("SoftColorQuantizationProcess: Deactivating, making empty output image...\n"),
              std::string::npos);
    EXPECT_FALSE(quant->active);
    EXPECT_TRUE(SamePixels(source->image(), original));
    EXPECT_EQ(Q().width, 7u);
    EXPECT_EQ(Q().height, 5u);
    EXPECT_EQ(MaxDeviation(Q(), 0, 100.0f), 0.0f);
    EXPECT_EQ(MaxDeviation(Q(), 1, 0.0f), 0.0f);
    EXPECT_EQ(MaxDeviation(Q(), 2, 0.0f), 0.0f);

    // Parameters of an inactive stage change nothing; switching on recomputes.
    SetB("QuantActive", true);
    EXPECT_EQ(MaxDeviation(Q(), 0, 100.0f), 0.0f);
    SetB("QuantColorShow", true);
    EXPECT_TRUE(quant->active);
    Image expected("e", Quorvant::ct_lab);
    expected.ReshapeLike(original);
    Quorvant::SoftQuantize(expected, original, 8, 4.0f, 3.0f, 5.0f);
    EXPECT_TRUE(SamePixels(Q(), expected));
}

TEST_F(QuantStageTest, AssertionReports)
{
    auto* bare = Make<TestSource>("BareSource", "Lab");
    auto* flat = Make<TestSource>("FlatSource", "out");
    MakeSingle(flat->image(), 4, 4, [](unsigned, unsigned) { return 1.0f; });
    const std::string head = "SoftColorQuantizationProcess: Processing...\n";

    quant->inputs.clear();
    out.Take();
    EXPECT_FALSE(quant->Execute());
    EXPECT_EQ(out.Take(), head + "FAILURE (.\\ColorQuantizationProcesses : 62)\ninputs[0]\n");
    const std::string line65 = "FAILURE (.\\ColorQuantizationProcesses : 65)\n"
                               "src && src->nChannels == 3 && src->format == Image::t_float\n";
    for (Process* input : {static_cast<Process*>(bare), static_cast<Process*>(flat)}) {
        quant->inputs = {input};
        EXPECT_FALSE(quant->Execute());
        EXPECT_EQ(out.Take(), head + line65) << input->name;
    }
    // A byte image of three channels is refused as well.
    source->image().Allocate(Image::t_byte, 3, 4, 4, nullptr);
    quant->inputs = {source};
    EXPECT_FALSE(quant->Execute());
    EXPECT_EQ(out.Take(), head + line65);

    MakeLab(source->image(), 4, 4, Uniform(50.0f));
    Image* own = quant->images[0];
    own->name = "renamed";
    EXPECT_FALSE(quant->Execute());
    EXPECT_EQ(out.Take(), head + "FAILURE (.\\ColorQuantizationProcesses : 68)\nquantized\n");
    own->name = "Quantized";
}

} // namespace
