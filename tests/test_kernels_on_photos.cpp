// The kernels on the test photographs: real sizes and odd widths for the
// sanitizer build, and the same results whatever the number of threads.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "IoTestSupport.h"
#include "KernelReference.h"
#include "kernels/color/PixelOps.h"
#include "PhotoLoader.h"
#include "PngFixtures.h"
#include "kernels/color/PixelOps.h"
#include "platform/ThreadPool.h"
#include "TestSupport.h"

using Quorvant::Filter1D;
using Quorvant::Image;

namespace {

struct Photo {
    const char* name;
    std::uint32_t width, height;
};

// The photos in tests/photos, a grey and a palette PNG written by the tests,
// and a large picture of 1282 x 1110 pixels made of rocket.jpg repeated.
constexpr const char* kTiled = "rocket.jpg tiled";
const Photo kPhotos[] = {
    {"coffee.png", 600, 400}, {"chelsea.png", 451, 300}, {"rocket.jpg", 640, 427},
    {"grey.png", 512, 512},   {"palette.png", 10, 10},   {kTiled, 1282, 1110},
};

bool LoadTestPhoto(const Photo& photo, Image& bgr)
{
    static const QuorvantTest::ScratchDir dir;
    const std::string name = photo.name;
    if (name == "grey.png" || name == "palette.png") {
        const std::string path = dir.File(name);
        if (!QuorvantTest::FileExists(path))
            QuorvantTest::WriteBytes(path,
                                     name == "grey.png" ? QuorvantTest::GreyPhotoPng() : QuorvantTest::PalettePng());
        return QuorvantTest::LoadPhotoBgr(path, bgr);
    }
    if (name != kTiled)
        return QuorvantTest::LoadPhotoBgr(QuorvantTest::PhotoPath(name), bgr);
    Image tile("tile", Quorvant::ct_rgb);
    if (!QuorvantTest::LoadPhotoBgr(QuorvantTest::PhotoPath("rocket.jpg"), tile))
        return false;
    bgr.Allocate(Image::t_byte, 3, photo.width, photo.height, nullptr);
    for (std::uint32_t y = 0; y < photo.height; ++y)
        for (std::uint32_t x = 0; x < photo.width; ++x)
            std::memcpy(bgr.Row(y) + 3 * x, tile.Row(y % tile.height) + 3 * (x % tile.width), 3);
    return true;
}

// Compares the pixels bit for bit; row padding is never written and is skipped.
bool SameBits(const Image& a, const Image& b)
{
    if (a.width != b.width || a.height != b.height || a.nChannels != b.nChannels || a.format != b.format)
        return false;
    const std::size_t rowBytes = std::size_t{Image::BytesPerSample(a.format)} * a.nChannels * a.width;
    for (std::uint32_t y = 0; y < a.height; ++y)
        if (std::memcmp(a.Row(y), b.Row(y), rowBytes) != 0)
            return false;
    return true;
}

// Runs body with the given number of worker threads, then restores the count.
template <typename Body>
void WithThreads(int threads, Body&& body)
{
    Quorvant::SetParallelThreads(threads);
    body();
    Quorvant::SetParallelThreads(0);
}

// Every kernel of this subsystem once, from the photo's bytes to bytes again.
struct KernelResults {
    Image lab{"Lab", Quorvant::ct_rgb};
    Image horizontal{"temp", Quorvant::ct_lab};
    Image bilateral{"out", Quorvant::ct_lab};
    Image lightness{"L", Quorvant::ct_rgb};
    Image blurTemp{"unspecified", Quorvant::ct_rgb};
    Image blurred{"Center", Quorvant::ct_lightness};
    Image darkened{"Sharpened", Quorvant::ct_lab};
    Image back{"display", Quorvant::ct_rgb};

    void Run(const Image& bgr)
    {
        Filter1D spatial, blur;
        {
            QuorvantTest::CaptureOutput quiet;
            spatial.SetSigma(3.0f);
            blur.SetSigma(2.0f);
        }
        Quorvant::ConvertBgrToLab(bgr, lab);
        horizontal.ReshapeLike(lab);
        Quorvant::BilateralPass(spatial, horizontal, lab, 4.0f, Quorvant::Axis::Horizontal);
        bilateral.ReshapeLike(horizontal);
        Quorvant::BilateralPass(spatial, bilateral, horizontal, 4.0f, Quorvant::Axis::Vertical);
        Quorvant::ExtractChannel(lightness, bilateral);
        blurTemp.Allocate(Image::t_float, 1, lab.width, lab.height, nullptr);
        blurred.Allocate(Image::t_float, 1, lab.width, lab.height, nullptr);
        blur.Convolve(bilateral, blurTemp, Quorvant::Axis::Horizontal);
        blur.Convolve(blurTemp, blurred, Quorvant::Axis::Vertical);
        darkened.CopyFrom(bilateral);
        Quorvant::MultiplyLightness(blurred, darkened);
        Quorvant::ConvertLabToBgr(darkened, back);
    }
};

} // namespace

TEST(KernelsOnPhotos, LabRoundTripIsWithinOneUnit)
{
    for (const Photo& photo : kPhotos) {
        SCOPED_TRACE(photo.name);
        Image bgr("photo", Quorvant::ct_rgb);
        ASSERT_TRUE(LoadTestPhoto(photo, bgr));
        ASSERT_EQ(bgr.width, photo.width);
        ASSERT_EQ(bgr.height, photo.height);
        Image lab("Lab", Quorvant::ct_rgb), back("display", Quorvant::ct_rgb);
        Quorvant::ConvertBgrToLab(bgr, lab);
        Quorvant::ConvertLabToBgr(lab, back);
        int worst = 0;
        for (std::uint32_t y = 0; y < bgr.height; ++y)
            for (std::uint32_t i = 0; i < 3 * bgr.width; ++i)
                worst = std::max(worst, std::abs(bgr.Row(y)[i] - back.Row(y)[i]));
        EXPECT_LE(worst, 1);
    }
}

TEST(KernelsOnPhotos, ResultsDoNotDependOnThreadCount)
{
    for (const Photo& photo : kPhotos) {
        SCOPED_TRACE(photo.name);
        Image bgr("photo", Quorvant::ct_rgb);
        ASSERT_TRUE(LoadTestPhoto(photo, bgr));
        KernelResults one, many;
        WithThreads(1, [&] { one.Run(bgr); });
        WithThreads(8, [&] { many.Run(bgr); });
        EXPECT_TRUE(SameBits(one.lab, many.lab));
        EXPECT_TRUE(SameBits(one.horizontal, many.horizontal));
        EXPECT_TRUE(SameBits(one.bilateral, many.bilateral));
        EXPECT_TRUE(SameBits(one.lightness, many.lightness));
        EXPECT_TRUE(SameBits(one.blurred, many.blurred));
        EXPECT_TRUE(SameBits(one.darkened, many.darkened));
        EXPECT_TRUE(SameBits(one.back, many.back));
        // Darkening by a blurred lightness of at most 100 never brightens.
        for (std::uint32_t y = 0; y < bgr.height; ++y)
            for (std::uint32_t x = 0; x < bgr.width; ++x)
                ASSERT_LE(QuorvantTest::At(many.darkened, x, y, 0), QuorvantTest::At(many.bilateral, x, y, 0) + 1e-3f);
    }
}

TEST(KernelsOnPhotos, BilateralPassMatchesScalarLoop)
{
    Image bgr("photo", Quorvant::ct_rgb);
    ASSERT_TRUE(QuorvantTest::LoadPhotoBgr(QuorvantTest::PhotoPath("coffee.png"), bgr));
    Image lab("Lab", Quorvant::ct_rgb);
    Quorvant::ConvertBgrToLab(bgr, lab);
    Filter1D f;
    {
        QuorvantTest::CaptureOutput quiet;
        f.SetSigma(3.0f);
    }
    for (const Quorvant::Axis direction : QuorvantTest::kBothAxes) {
        Image dst("out", Quorvant::ct_lab), expected("expected", Quorvant::ct_lab);
        dst.ReshapeLike(lab);
        Quorvant::BilateralPass(f, dst, lab, 4.0f, direction);
        QuorvantTest::ReferenceBilateral(f, expected, lab, 4.0f, direction);
        EXPECT_TRUE(SameBits(dst, expected)) << "direction " << direction;
        // The pass smooths: on a real photo it changes most pixels a little.
        std::size_t changed = 0;
        for (std::uint32_t y = 0; y < lab.height; ++y)
            for (std::uint32_t x = 0; x < lab.width; ++x)
                changed += QuorvantTest::At(dst, x, y, 0) != QuorvantTest::At(lab, x, y, 0);
        EXPECT_GT(changed, std::size_t{lab.width} * lab.height / 2);
    }
}
