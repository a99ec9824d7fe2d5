#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kernels/color/PixelOps.h"
#include "kernels/warp/WarpSharpOps.h"
#include "stages/WarpSharpProcesses.h"
#include "StageTestSupport.h"

using namespace QuorvantTest;
using Quorvant::FindParameter;

namespace {

// Uniform lightness with a = x and b = 10 y: a zero warp field, but every
// resampling blend shows in a and b.
LabFn FlatLightness(float l)
{
    return [=](unsigned x, unsigned y) {
        return std::array<float, 3>{l, static_cast<float>(x), 10.0f * static_cast<float>(y)};
    };
}

// With a zero field the last column and row blend 0.6 of the left or upper
// neighbour with 0.4 of their own; a dimension of size 1 stays as it is.
float Blend(unsigned i, unsigned n, float step)
{
    const float v = step * static_cast<float>(i);
    if (n > 1 && i == n - 1)
        return 0.6f * step * static_cast<float>(n - 2) + 0.4f * v;
    return v;
}

class WarpStageTest : public StageTest {
protected:
    TestSource* edgeSource = nullptr;
    TestSource* colorSource = nullptr;
    Quorvant::WarpSharpProcess* warp = nullptr;
    TestSink* sink = nullptr;

    void SetUp() override
    {
        StageTest::SetUp();
        edgeSource = Make<TestSource>("EdgeSource", "Edges", Quorvant::ct_lightness);
        colorSource = Make<TestSource>("ColorSource", "Quantized");
        warp = Make<Quorvant::WarpSharpProcess>();
        sink = Make<TestSink>();
        Quorvant::Connect(edgeSource, warp);
        Quorvant::Connect(colorSource, warp);
        Quorvant::Connect(warp, sink);
        SetPicture(16, 12, Noise(10.0f, 90.0f), 100.0f);
        out.Take();
    }

    void SetPicture(unsigned w, unsigned h, const LabFn& colors, float edge)
    {
        MakeLab(colorSource->image(), w, h, colors);
        MakeSingle(edgeSource->image(), w, h, [=](unsigned, unsigned) { return edge; });
    }
    void Run()
    {
        Reload(edgeSource);
        Reload(colorSource);
    }
    Image& Sharpened() { return *warp->GetImage("Sharpened"); }
    Image& WarpMap() { return *warp->GetImage("WarpMap"); }
};

TEST_F(WarpStageTest, ParametersImagesAndFlags)
{
    ASSERT_EQ(warp->images.size(), 2u);
    EXPECT_EQ(warp->images[0]->name, "Sharpened");
    EXPECT_EQ(warp->images[0]->colorTag, Quorvant::ct_lab);
    EXPECT_EQ(warp->images[1]->name, "WarpMap");
    EXPECT_EQ(warp->images[1]->colorTag, Quorvant::ct_rgb);
    ASSERT_EQ(warp->parameters.size(), 3u);
    Parameter* blur = warp->parameters[0];
    EXPECT_EQ(blur->name, "WarpSharpBlur");
    EXPECT_EQ(blur->value.AsFloat(), 0.04f);
    EXPECT_EQ(blur->min.AsFloat(), 0.0f);
    EXPECT_EQ(blur->max.AsFloat(), 1.0f);
    EXPECT_EQ(blur->comment, "Blurs the image to be sharpened by this amount before computing Warpfield (this "
                             "enlarges the area of influence of edges on the warp).");
    Parameter* strength = warp->parameters[1];
    EXPECT_EQ(strength->name, "WarpSharpStrength");
    EXPECT_EQ(strength->value.AsFloat(), 0.001f);
    EXPECT_EQ(strength->max.AsFloat(), 0.05f);
    EXPECT_EQ(strength->comment,
              "Amount by which warp-vector field is scaled. Larger values sharpen more (negative values *unsharpen*)");
    Parameter* orlen = warp->parameters[2];
    EXPECT_EQ(orlen->name, "WarpSharpUseOrlen");
    EXPECT_EQ(orlen->type, Quorvant::pt_bool);
    EXPECT_FALSE(orlen->value.AsBool());
    EXPECT_EQ(orlen->comment, "If true, use GPL Implementation of Orlen's Warpsharp Filter.");
    EXPECT_TRUE(warp->warpMapDirty);
    EXPECT_TRUE(warp->sharpenedDirty);
}

TEST_F(WarpStageTest, NearZeroStrengthSkipsTheWarp)
{
    SetPicture(6, 4, Noise(10.0f, 90.0f), 50.0f);
    for (float strength : {0.0f, 1e-8f, -1e-8f}) {
        SetF("WarpSharpStrength", strength);
        Run();
        const std::string text = out.Take();
        EXPECT_NE(text.find("WarpSharpProcess: Warp Strength too small to notice. Skipping...\n"), std::string::npos);
        EXPECT_EQ(text.find("Filter1D::SetSigma"), std::string::npos);
        EXPECT_TRUE(warp->warpMapDirty); // nothing was computed
        for (unsigned y = 0; y < 4; ++y)
            for (unsigned x = 0; x < 6; ++x) {
                const float* c = Px(colorSource->image(), x, y);
                const float* s = Px(Sharpened(), x, y);
                EXPECT_NEAR(s[0], c[0] * 0.5f, 1e-4f);
                EXPECT_EQ(s[1], c[1]);
                EXPECT_EQ(s[2], c[2]);
            }
    }
    // Without the edge stage the colours are shown as they are, without a copy.
    edgeSource->Deactivate(true, nullptr);
    EXPECT_TRUE(Sharpened().borrowed);
    EXPECT_EQ(Sharpened().data, colorSource->image().data);
}

TEST_F(WarpStageTest, UniformLightnessBlendsOnlyTheLastColumnAndRow)
{
    const unsigned w = 9, h = 7;
    SetPicture(w, h, FlatLightness(50.0f), 100.0f);
    Run();
    EXPECT_EQ(WarpMap().colorTag, Quorvant::ct_lab);
    EXPECT_EQ(MaxDeviation(WarpMap(), 0, 0.0f), 0.0f);
    EXPECT_EQ(MaxDeviation(WarpMap(), 1, 0.0f), 0.0f);
    EXPECT_LT(MaxDeviation(Sharpened(), 0, 50.0f), 1e-4f);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const float* s = Px(Sharpened(), x, y);
            EXPECT_NEAR(s[1], Blend(x, w, 1.0f), 1e-4f) << x << "," << y;
            EXPECT_NEAR(s[2], Blend(y, h, 10.0f), 1e-4f) << x << "," << y;
        }
    EXPECT_NEAR(Px(Sharpened(), w - 1, 0)[1], 0.6f * 7 + 0.4f * 8, 1e-4f);
}

TEST_F(WarpStageTest, StrengthChangeReusesTheWarpMapAndBlurRecomputesIt)
{
    Run();
    Image map("m", Quorvant::ct_rgb), sharp("s", Quorvant::ct_rgb);
    map.CopyFrom(WarpMap());
    sharp.CopyFrom(Sharpened());
    out.Take();

    SetF("WarpSharpStrength", 0.02f);
    std::string text = out.Take();
    EXPECT_NE(text.find("WarpSharpProcess::Invalidate: Will compute sharpened image using existing warpmap...\n"),
              std::string::npos);
    EXPECT_EQ(text.find("Filter1D::SetSigma"), std::string::npos);
    EXPECT_TRUE(SamePixels(WarpMap(), map));
    EXPECT_FALSE(SamePixels(Sharpened(), sharp));

    SetF("WarpSharpBlur", 0.5f);
    text = out.Take();
    EXPECT_NE(text.find("WarpSharpProcess::Invalidate: Will compute ALL from scratch...\n"), std::string::npos);
    EXPECT_NE(text.find(FilterLine(0.5, 5)), std::string::npos);
    EXPECT_FALSE(SamePixels(WarpMap(), map));

    // Anything from upstream recomputes everything.
    Reload(colorSource);
    EXPECT_NE(out.Take().find("WarpSharpProcess::Invalidate: Will compute ALL from scratch (EXTERN)...\n"),
              std::string::npos);
}

// A strength-only change reuses the merge of the last execution; whatever
// happened before it, the picture must equal one computed from scratch from
// the current colours, edges and parameters. The steps below lead there by
// several ways, each ending at the strength it gives.
class WarpStepsTest : public WarpStageTest {
protected:
    struct Step {
        const char* name;
        std::function<void()> change;
        float strength;
    };

    // "Sharpened" as computed from scratch into sharp, and "WarpMap" into map.
    void Expected(float strength, Image& sharp, Image& map)
    {
        Image merged("merged", Quorvant::ct_rgb);
        merged.CopyFrom(colorSource->image());
        if (edgeSource->active)
            Quorvant::MultiplyLightness(edgeSource->image(), merged);
        Quorvant::WarpMapScratch scratch;
        Quorvant::ComputeWarpMap(map, merged, 0.04f, scratch);
        sharp.ReshapeLike(merged);
        Quorvant::WarpImage(sharp, map, merged, strength);
    }

    std::vector<Step> Steps()
    {
        const auto edges = [this](float e) {
            MakeSingle(edgeSource->image(), 16, 12, [=](unsigned x, unsigned) { return e + static_cast<float>(x); });
        };
        const auto strength = [this](float s) { SetF("WarpSharpStrength", s); };
        return {
            {"first run",
             [=, this] {
                 edges(40.0f);
                 Run();
             },
             0.001f},
            {"strength only", [=] { strength(0.03f); }, 0.03f},
            {"new edges, then strength",
             [=, this] {
                 edges(70.0f);
                 Reload(edgeSource);
                 strength(0.01f);
             },
             0.01f},
            {"skipped at zero, new colours, then strength",
             [=, this] {
                 strength(0.0f);
                 MakeLab(colorSource->image(), 16, 12, Noise(20.0f, 80.0f));
                 Reload(colorSource);
                 strength(0.02f);
             },
             0.02f},
            {"edge stage off, then strength",
             [=, this] {
                 edgeSource->Deactivate(true, nullptr);
                 strength(0.04f);
             },
             0.04f},
            {"edge stage on, then strength",
             [=, this] {
                 edgeSource->Activate(true, nullptr);
                 strength(0.005f);
             },
             0.005f},
        };
    }
};

TEST_F(WarpStepsTest, StrengthOnlyChangeMatchesAFreshComputation)
{
    for (const Step& step : Steps()) {
        step.change();
        Image sharp("sharp", Quorvant::ct_rgb), map("map", Quorvant::ct_rgb);
        Expected(step.strength, sharp, map);
        EXPECT_TRUE(warp->valid) << step.name;
        EXPECT_TRUE(SamePixels(Sharpened(), sharp)) << step.name;
        EXPECT_TRUE(SamePixels(WarpMap(), map)) << step.name;
    }
}

// Byte pictures of the same shape with the same samples.
bool SameBytes(const Image& a, const Image& b)
{
    if (a.format != Image::t_byte || b.format != Image::t_byte || a.width != b.width || a.height != b.height ||
        a.nChannels != b.nChannels)
        return false;
    for (unsigned y = 0; y < a.height; ++y)
        if (std::memcmp(a.Row(y), b.Row(y), std::size_t{a.width} * a.nChannels) != 0)
            return false;
    return true;
}

// With "Sharpened" and "WarpMap" left for when they are asked for, the 8-bit
// picture taken straight from the resampling (merging the edges as it reads
// the colours, or reading the colours alone with the edge stage off) is the
// conversion of the picture from scratch, byte for byte, and completing the
// images gives that picture and field themselves. Every other step asks for
// the images before any picture is taken.
TEST_F(WarpStepsTest, SharpenedOnRequestGivesTheSamePictureAndImage)
{
    warp->SetSharpenedOnRequest(true);
    int stepIndex = 0;
    for (const Step& step : Steps()) {
        step.change();
        Image sharp("sharp", Quorvant::ct_rgb), map("map", Quorvant::ct_rgb);
        Image expectedBytes("bytes", Quorvant::ct_rgb);
        Expected(step.strength, sharp, map);
        if (stepIndex++ % 2) {
            // Asked for before any picture is taken.
            Image bytes("picture", Quorvant::ct_rgb);
            warp->CompleteImages();
            EXPECT_TRUE(SamePixels(WarpMap(), map)) << step.name;
            EXPECT_TRUE(SamePixels(Sharpened(), sharp)) << step.name;
            EXPECT_FALSE(warp->RenderBgrPicture(bytes)) << step.name << ": nothing is left once completed";
            continue;
        }
        Quorvant::ConvertLabToBgr(sharp, expectedBytes);
        EXPECT_TRUE(warp->valid) << step.name;

        Image bytes("picture", Quorvant::ct_rgb);
        EXPECT_TRUE(warp->RenderBgrPicture(bytes)) << step.name;
        EXPECT_TRUE(SameBytes(bytes, expectedBytes)) << step.name;
        EXPECT_EQ(bytes.colorTag, expectedBytes.colorTag) << step.name;
        warp->CompleteImages();
        EXPECT_TRUE(SamePixels(Sharpened(), sharp)) << step.name;
        EXPECT_TRUE(SamePixels(WarpMap(), map)) << step.name;
        EXPECT_FALSE(warp->RenderBgrPicture(bytes)) << step.name << ": nothing is left once completed";
    }
    // Turning it off completes what is still due.
    SetF("WarpSharpStrength", 0.015f);
    warp->SetSharpenedOnRequest(false);
    Image sharp("sharp", Quorvant::ct_rgb), map("map", Quorvant::ct_rgb);
    Expected(0.015f, sharp, map);
    EXPECT_TRUE(SamePixels(Sharpened(), sharp));
    EXPECT_TRUE(SamePixels(WarpMap(), map));
}

// A resampling left for later reads the colours and edges when it is asked
// for. If they may have changed since (the stages above invalidated, or an
// image reshaped behind the stage's back), it is given up: "Sharpened" comes
// out empty rather than a mix of the old field and new colours, or a read
// past a smaller picture. The next wave gives the picture from scratch.
TEST_F(WarpStepsTest, ResamplingLeftForLaterIsGivenUpWhenItsSourcesChange)
{
    const struct {
        const char* name;
        bool invalidate;
        unsigned width, height;
    } cases[] = {
        {"stages above invalidated, colours changed", true, 16, 12},
        {"stages above invalidated, colours smaller", true, 9, 5},
        {"colours reshaped without an invalidation", false, 9, 5},
    };
    warp->SetSharpenedOnRequest(true);
    for (const auto& c : cases) {
        SetPicture(16, 12, Noise(10.0f, 90.0f), 60.0f);
        Run();
        ASSERT_TRUE(warp->valid) << c.name;
        if (c.invalidate)
            colorSource->Invalidate(nullptr);
        MakeLab(colorSource->image(), c.width, c.height, Noise(30.0f, 70.0f, 7));
        MakeSingle(edgeSource->image(), c.width, c.height, [](unsigned, unsigned) { return 50.0f; });
        Image bytes("picture", Quorvant::ct_rgb);
        EXPECT_FALSE(warp->RenderBgrPicture(bytes)) << c.name;
        warp->CompleteImages();
        EXPECT_EQ(Sharpened().width, 0u) << c.name;
        EXPECT_EQ(Sharpened().height, 0u) << c.name;

        Run();
        Image sharp("sharp", Quorvant::ct_rgb), map("map", Quorvant::ct_rgb);
        Expected(0.001f, sharp, map);
        warp->CompleteImages();
        EXPECT_TRUE(SamePixels(Sharpened(), sharp)) << c.name;
        EXPECT_TRUE(SamePixels(WarpMap(), map)) << c.name;
    }
}

// Deactivated, the stage is no longer executed while the stages above change
// their images: what it left for later is computed before, so "Sharpened"
// keeps the picture of its last execution.
TEST_F(WarpStepsTest, DeactivationCompletesWhatWasLeftForLater)
{
    warp->SetSharpenedOnRequest(true);
    SetPicture(16, 12, Noise(10.0f, 90.0f), 60.0f);
    Run();
    Image sharp("sharp", Quorvant::ct_rgb), map("map", Quorvant::ct_rgb);
    Expected(0.001f, sharp, map);
    warp->Deactivate(true, nullptr);
    MakeLab(colorSource->image(), 16, 12, Noise(30.0f, 70.0f, 7));
    Reload(colorSource);
    Image bytes("picture", Quorvant::ct_rgb);
    EXPECT_FALSE(warp->RenderBgrPicture(bytes));
    warp->CompleteImages();
    EXPECT_TRUE(SamePixels(Sharpened(), sharp));
    EXPECT_TRUE(SamePixels(WarpMap(), map));
}

TEST_F(WarpStageTest, UseOrlenChangesNothing)
{
    Run();
    Image map("m", Quorvant::ct_rgb), sharp("s", Quorvant::ct_rgb);
    map.CopyFrom(WarpMap());
    sharp.CopyFrom(Sharpened());
    const int executions = sink->executions;
    out.Take();
    SetB("WarpSharpUseOrlen", true);
    const std::string text = out.Take();
    EXPECT_EQ(text.find("WarpSharpProcess::Invalidate:"), std::string::npos);
    EXPECT_NE(text.find("TestSink  : Invalidating...\n"), std::string::npos);
    EXPECT_EQ(text.find("Filter1D::SetSigma"), std::string::npos);
    EXPECT_EQ(sink->executions, executions + 1);
    EXPECT_TRUE(SamePixels(WarpMap(), map));
    EXPECT_TRUE(SamePixels(Sharpened(), sharp));
}

TEST_F(WarpStageTest, ColoursAreTheThreeChannelInputWhicheverLinkItIs)
{
    SetPicture(10, 8, Noise(10.0f, 90.0f), 40.0f);
    Run();
    Image expected("e", Quorvant::ct_rgb);
    expected.CopyFrom(Sharpened());
    std::swap(warp->inputs[0], warp->inputs[1]);
    Run();
    EXPECT_TRUE(warp->valid);
    EXPECT_TRUE(SamePixels(Sharpened(), expected));
}

// The merged lightness made and blurred along the rows on the way gives the
// blurred lightness of the merged picture, bit for bit, and leaves the
// colours as they were: on sizes down to a single pixel (taps cut to the
// line) and kernels from one tap to many.
TEST(WarpSharpOps, MergeAndBlurInOnePassEqualsTheTwoSteps)
{
    CaptureOutput quiet;
    const struct {
        unsigned w, h;
        float sigma;
    } cases[] = {{16, 12, 0.04f}, {1, 1, 0.5f}, {2, 9, 1.0f}, {37, 3, 0.0f}, {61, 23, 0.3f}, {5, 40, 0.9f}};
    for (const auto& c : cases) {
        Image colors("c", Quorvant::ct_lab), edges("e", Quorvant::ct_lightness);
        MakeLab(colors, c.w, c.h, Noise(5.0f, 95.0f, c.w * 31 + c.h));
        MakeSingle(edges, c.w, c.h, [](unsigned x, unsigned y) { return static_cast<float>((x * 7 + y * 13) % 101); });

        Image merged("m", Quorvant::ct_rgb), original("o", Quorvant::ct_rgb);
        original.CopyFrom(colors);
        Quorvant::WarpMapScratch apart, together;
        Quorvant::MergeLightness(edges, colors, merged);
        Quorvant::ExtractChannel(apart.blurred, merged);
        Quorvant::BlurWarpLightness(c.sigma, apart);
        Quorvant::MergeAndBlurLightness(edges, colors, c.sigma, together);

        const std::string at = std::to_string(c.w) + "x" + std::to_string(c.h) + " sigma " + std::to_string(c.sigma);
        EXPECT_TRUE(SamePixels(colors, original)) << at;
        EXPECT_TRUE(SamePixels(together.blurred, apart.blurred)) << at;
        EXPECT_EQ(together.blurred.colorTag, apart.blurred.colorTag) << at;
    }
}

TEST(WarpSharpOps, WarpMapIsTheSobelGradientWithRepeatedBorders)
{
    CaptureOutput quiet;
    const unsigned w = 7, h = 5;
    Image merged("m", Quorvant::ct_lab), map("w", Quorvant::ct_rgb);
    MakeLab(merged, w, h, [](unsigned x, unsigned y) {
        return std::array<float, 3>{static_cast<float>(x * x + 3 * y), 1.0f, 2.0f};
    });
    Quorvant::WarpMapScratch scratch;
    Quorvant::ComputeWarpMap(map, merged, 0.0f, scratch); // one tap: no blur
    ASSERT_EQ(map.nChannels, 3);
    EXPECT_EQ(map.stride, static_cast<std::int32_t>(12 * w));
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const unsigned ix = x == 0 ? 1 : (x == w - 1 ? w - 2 : x);
            const float* g = Px(map, x, y);
            EXPECT_EQ(g[0], 16.0f * static_cast<float>(ix)) << x << "," << y;
            EXPECT_EQ(g[1], 24.0f) << x << "," << y;
            EXPECT_EQ(g[2], 0.0f);
        }
}

TEST(WarpSharpOps, ConstantFieldShiftsAndClampsInsideThePicture)
{
    const unsigned w = 8, h = 3;
    Image merged("m", Quorvant::ct_lab), map("w", Quorvant::ct_lab), dst("d", Quorvant::ct_lab);
    MakeLab(merged, w, h, [](unsigned x, unsigned) { return std::array<float, 3>{10.0f * x, 0.0f, 0.0f}; });
    MakeLab(map, w, h, [](unsigned, unsigned) { return std::array<float, 3>{50.0f, 0.0f, 0.0f}; });
    dst.ReshapeLike(merged);
    const float last = 10.0f * (static_cast<float>(w - 1) - 0.6f);
    struct Case {
        float strength;
        float shift;
    };
    for (const Case k : {Case{0.01f, 0.5f}, Case{-0.01f, -0.5f}, Case{1.0f, 50.0f}}) {
        Quorvant::WarpImage(dst, map, merged, k.strength);
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x) {
                float expected = 10.0f * (static_cast<float>(x) + k.shift);
                expected = expected < 0.0f ? 0.0f : (expected > last ? last : expected);
                EXPECT_NEAR(Px(dst, x, y)[0], expected, 1e-4f) << k.strength << " at " << x;
            }
    }
}

// Fewer than 3 rows or columns: no pixel has a full neighbourhood, the field
// is zero, and the resampling stays inside the picture.
TEST_F(WarpStageTest, TinyPicturesHaveAZeroFieldAndStayInside)
{
    SetF("WarpSharpStrength", 0.05f);
    const unsigned shapes[][2] = {{1, 1}, {1, 4}, {4, 1}, {2, 2}, {2, 5}, {5, 2}, {3, 1}, {1, 3}};
    for (const auto& s : shapes) {
        const unsigned w = s[0], h = s[1];
        // Non-uniform lightness, so that a computed gradient would show.
        SetPicture(
            w, h,
            [](unsigned x, unsigned y) {
                return std::array<float, 3>{20.0f + 30.0f * x + 7.0f * y, static_cast<float>(x), 10.0f * y};
            },
            100.0f);
        Run();
        ASSERT_TRUE(warp->valid) << w << "x" << h;
        EXPECT_EQ(WarpMap().width, w);
        EXPECT_EQ(WarpMap().height, h);
        EXPECT_EQ(MaxDeviation(WarpMap(), 0, 0.0f), 0.0f) << w << "x" << h;
        EXPECT_EQ(MaxDeviation(WarpMap(), 1, 0.0f), 0.0f) << w << "x" << h;
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x) {
                EXPECT_NEAR(Px(Sharpened(), x, y)[1], Blend(x, w, 1.0f), 1e-4f) << w << "x" << h;
                EXPECT_NEAR(Px(Sharpened(), x, y)[2], Blend(y, h, 10.0f), 1e-4f) << w << "x" << h;
            }
    }
}

TEST_F(WarpStageTest, AssertionReports)
{
    const std::string head = "WarpSharpProcess: Processing...\n";
    auto* empty = Make<TestSource>("EmptySource");
    delete empty->images[0]; // a stage without images
    empty->images.clear();
    auto* second = Make<TestSource>("SecondColors", "Quantized");
    MakeLab(second->image(), 4, 4, Uniform(50.0f));
    MakeLab(colorSource->image(), 4, 4, Uniform(50.0f));
    out.Take();

    warp->inputs = {edgeSource};
    EXPECT_FALSE(warp->Execute());
    EXPECT_EQ(out.Take(), head + "FAILURE (.\\WarpSharpProcesses : 84)\ninputs[0] && inputs[1]\n");
    warp->inputs = {empty, colorSource};
    EXPECT_FALSE(warp->Execute());
    EXPECT_EQ(out.Take(), head + "FAILURE (.\\WarpSharpProcesses : 93)\ncolors && sharpened && edges && warpmap\n");
    warp->inputs = {second, colorSource};
    EXPECT_FALSE(warp->Execute());
    EXPECT_EQ(out.Take(),
              head + "FAILURE (.\\WarpSharpProcesses : 95)\ncolors->nChannels == 3 && edges->nChannels == 1\n");
    EXPECT_TRUE(warp->warpMapDirty);
    EXPECT_TRUE(warp->sharpenedDirty);
    EXPECT_EQ(Sharpened().data, nullptr); // nothing written
}

} // namespace
