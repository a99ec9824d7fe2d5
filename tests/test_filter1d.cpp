#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "KernelReference.h"
#include "TestSupport.h"

using Quorvant::Filter1D;
using Quorvant::Image;
using QuorvantTest::At;
using QuorvantTest::Build;

namespace {

void Constant(Image& img, std::uint32_t channels, std::uint32_t width, std::uint32_t height, float v)
{
    img.Allocate(Image::t_float, channels, width, height, nullptr);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t i = 0; i < channels * width; ++i)
            img.FloatRow(y)[i] = v;
}

// Horizontal then vertical, as the stages blur.
void Blur(const Filter1D& f, const Image& src, Image& dst)
{
    Image temp("unspecified", Quorvant::ct_rgb);
    temp.Allocate(Image::t_float, 1, src.width, src.height, nullptr);
    dst.Allocate(Image::t_float, 1, src.width, src.height, nullptr);
    f.Convolve(src, temp, Quorvant::Axis::Horizontal);
    f.Convolve(temp, dst, Quorvant::Axis::Vertical);
}

} // namespace

TEST(Filter1D, WidthsForSigmas)
{
    const struct {
        float sigma;
        std::uint32_t width;
    } cases[] = {{0.04f, 3},  {1.0f, 7}, {2.0f, 11},  {3.2f, 17},  {10.0f, 51},
                 {16.0f, 81}, {0.0f, 1}, {-3.2f, 17}, {60.0f, 295}};
    for (const auto& c : cases) {
        Filter1D f;
        Build(f, c.sigma);
        EXPECT_EQ(f.width, c.width) << "sigma " << c.sigma;
        EXPECT_EQ(f.sigma, std::fabs(c.sigma));
        ASSERT_NE(f.weights, nullptr);
    }
    Filter1D single;
    Build(single, 0.0f);
    EXPECT_EQ(single.weights[0], 1.0f);
}

TEST(Filter1D, PrintsOneFilterLine)
{
    Filter1D f;
    QuorvantTest::CaptureOutput out;
    f.SetSigma(2.0f);
    EXPECT_EQ(out.Take(), "Filter1D::SetSigma: Sigma(2.000000) creates width=11 filter:\n");
    const std::vector<float> positive(f.weights, f.weights + f.width);
    f.SetSigma(-2.0f);
    EXPECT_EQ(out.Take(), "Filter1D::SetSigma: Sigma(2.000000) creates width=11 filter:\n");
    EXPECT_EQ(std::vector<float>(f.weights, f.weights + f.width), positive);
    f.SetSigma(0.0f);
    EXPECT_EQ(out.Take(), "Filter1D::SetSigma: Sigma(0.000000) creates width= 1 filter:\n");
}

TEST(Filter1D, PrepareAndPrintLineAreSetSigmaInTwoSteps)
{
    // Prepare builds SetSigma's taps without a line, PrintLine prints
    // SetSigma's line afterwards; a second Prepare with the same |sigma|
    // keeps the taps, a different one rebuilds them.
    const float sigmas[] = {2.0f,
                            -3.2f,
                            0.0f,
                            0.04f,
                            3e8f,
                            std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
    Filter1D reused;
    for (const float sigma : sigmas) {
        Filter1D reference;
        QuorvantTest::CaptureOutput out;
        reference.SetSigma(sigma);
        const std::string line = out.Take();
        reused.Prepare(sigma);
        EXPECT_EQ(out.Take(), "") << sigma;
        reused.PrintLine();
        EXPECT_EQ(out.Take(), line) << sigma;
        ASSERT_EQ(reused.width, reference.width) << sigma;
        EXPECT_EQ(reused.reach, reference.reach) << sigma;
        EXPECT_EQ(std::memcmp(reused.weights, reference.weights, reference.width * sizeof(float)), 0) << sigma;
        std::vector<float> wideReused, wideReference;
        const Filter1D::Taps a = reused.TapsFor(20000, wideReused), b = reference.TapsFor(20000, wideReference);
        ASSERT_EQ(a.n, b.n) << sigma;
        EXPECT_EQ(std::memcmp(a.weights, b.weights, (2 * b.n + 1) * sizeof(float)), 0) << sigma;
    }
    reused.Prepare(2.0f);
    const float* built = reused.weights;
    reused.Prepare(-2.0f);
    EXPECT_EQ(reused.weights, built);
}

TEST(Filter1D, TapsAreANormalisedGaussian)
{
    for (float sigma : {1.0f, 3.2f, 16.0f}) {
        Filter1D f;
        Build(f, sigma);
        const std::uint32_t n = f.width / 2;
        double sum = 0.0;
        for (std::uint32_t k = 0; k < f.width; ++k)
            sum += f.weights[k];
        EXPECT_NEAR(sum, 1.0, 1e-6) << "sigma " << sigma;
        for (std::uint32_t j = 1; j <= n; ++j) {
            EXPECT_EQ(f.weights[n - j], f.weights[n + j]);
            EXPECT_LT(f.weights[n + j], f.weights[n + j - 1]);
            const double ratio = std::exp(-0.5 * j * j / (double{sigma} * sigma));
            EXPECT_NEAR(f.weights[n + j] / f.weights[n], ratio, 1e-6 * std::max(1.0, ratio));
        }
    }
}

TEST(Filter1D, AbsurdSigmasBuildABoundedKernel)
{
    // The printed width is the whole kernel's; the filter keeps at most the
    // 8193 taps around the centre and builds the rest only for lines that
    // reach them.
    const struct {
        float sigma;
        const char* line;
    } cases[] = {
        {3e8f, "Filter1D::SetSigma: Sigma(300000000.000000) creates width=1470000001 filter:\n"},
        {std::numeric_limits<float>::infinity(), "Filter1D::SetSigma: Sigma(inf) creates width=inf filter:\n"},
        {1e30f, nullptr},
        {std::numeric_limits<float>::max(), nullptr},
    };
    for (const auto& c : cases) {
        QuorvantTest::CaptureOutput out;
        Filter1D f;
        f.SetSigma(c.sigma);
        if (c.line) {
            EXPECT_EQ(out.Text(), c.line);
        }
        EXPECT_EQ(f.width, 8193u) << c.sigma;
        // So wide a Gaussian is flat over a small picture: both passes give
        // every sample the picture's mean.
        Image src("unspecified", Quorvant::ct_rgb), dst("unspecified", Quorvant::ct_rgb);
        QuorvantTest::RandomLab(src, 7, 5, 3);
        Blur(f, src, dst);
        double mean = 0.0;
        for (std::uint32_t y = 0; y < 5; ++y)
            for (std::uint32_t x = 0; x < 7; ++x)
                mean += At(src, x, y) / 35.0;
        for (std::uint32_t y = 0; y < 5; ++y)
            for (std::uint32_t x = 0; x < 7; ++x)
                ASSERT_NEAR(At(dst, x, y), mean, 1e-3) << c.sigma << " at " << x << "," << y;
    }
    Filter1D f;
    Build(f, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(f.width, 1u);
}

TEST(Filter1D, KeptTapsAreThoseOfTheWholeKernel)
{
    // Sigmas whose kernels have 490001 to 49 million taps: the kept taps are
    // bit for bit those of the whole kernel, normalised by the sum of all taps.
    for (const float sigma : {1e5f, 2e6f, 1e7f}) {
        Filter1D f;
        Build(f, sigma);
        const std::vector<float> whole = QuorvantTest::WholeKernel(sigma, 4096);
        ASSERT_EQ(f.width, 8193u);
        for (std::uint32_t k = 0; k < f.width; ++k)
            ASSERT_EQ(f.weights[k], whole[k]) << "sigma " << sigma << " tap " << k;
    }
}

TEST(Filter1D, KernelsLongerThanTheLineGiveTheSameBits)
{
    // Each case has a kernel that reaches beyond the picture in at least one
    // direction; the result must be that of the whole kernel, bit for bit.
    const struct {
        std::uint32_t width, height;
        float sigma;
    } cases[] = {{9, 7, 10.0f},  {5, 12, 30.0f}, {1, 1, 4.0f},    {3, 1, 2.0f}, {20, 15, 51.8f},
                 {6, 6, 100.0f}, {40, 3, 3.2f},  {2, 9, 1000.0f}, {9, 7, 1e7f}, {4120, 1, 1680.0f}};
    for (const auto& c : cases) {
        Filter1D f;
        Build(f, c.sigma);
        // Far beyond the picture only the taps that reach into it matter.
        const std::vector<float> taps = QuorvantTest::WholeKernel(c.sigma, 2 * std::max(c.width, c.height));
        Image src("unspecified", Quorvant::ct_rgb), dst("unspecified", Quorvant::ct_rgb);
        QuorvantTest::RandomLab(src, c.width, c.height, c.width * 13 + c.height);
        dst.Allocate(Image::t_float, 1, c.width, c.height, nullptr);
        for (const Quorvant::Axis direction : QuorvantTest::kBothAxes) {
            f.Convolve(src, dst, direction);
            const std::vector<float> expected = QuorvantTest::ExactConvolve(taps, src, direction);
            for (std::uint32_t y = 0; y < c.height; ++y)
                for (std::uint32_t x = 0; x < c.width; ++x)
                    ASSERT_EQ(At(dst, x, y), expected[y * c.width + x])
                        << c.width << "x" << c.height << " sigma " << c.sigma << " direction " << direction << " at "
                        << x << "," << y;
        }
    }
}

TEST(Filter1D, ConstantImageStaysConstantBordersIncluded)
{
    for (float sigma : {1.0f, 2.0f, 10.0f}) {
        Filter1D f;
        Build(f, sigma);
        Image src("unspecified", Quorvant::ct_rgb), dst("unspecified", Quorvant::ct_rgb);
        Constant(src, 1, 37, 29, 42.5f);
        Blur(f, src, dst);
        for (std::uint32_t y = 0; y < dst.height; ++y)
            for (std::uint32_t x = 0; x < dst.width; ++x)
                ASSERT_NEAR(At(dst, x, y), 42.5f, 42.5f * 1e-5f) << "sigma " << sigma << " at " << x << "," << y;
    }
}

TEST(Filter1D, CentreImpulseSpreadsIntoGaussian)
{
    Filter1D f;
    Build(f, 2.0f);
    const std::uint32_t n = f.width / 2;
    Image src("unspecified", Quorvant::ct_rgb), dst("unspecified", Quorvant::ct_rgb);
    Constant(src, 1, 31, 31, 0.0f);
    At(src, 15, 15) = 100.0f;
    Blur(f, src, dst);
    double total = 0.0;
    for (std::uint32_t y = 0; y < 31; ++y)
        for (std::uint32_t x = 0; x < 31; ++x) {
            const int dx = static_cast<int>(x) - 15, dy = static_cast<int>(y) - 15;
            const bool inside = std::abs(dx) <= static_cast<int>(n) && std::abs(dy) <= static_cast<int>(n);
            const float expected = inside ? 100.0f * f.weights[n + dx] * f.weights[n + dy] : 0.0f;
            EXPECT_NEAR(At(dst, x, y), expected, 1e-5f) << x << "," << y;
            total += At(dst, x, y);
        }
    EXPECT_NEAR(total, 100.0, 1e-3);
}

TEST(Filter1D, CornerImpulseKeepsItsBrightness)
{
    Filter1D f;
    Build(f, 2.0f);
    const std::int64_t n = f.width / 2;
    Image src("unspecified", Quorvant::ct_rgb), dst("unspecified", Quorvant::ct_rgb);
    Constant(src, 1, 30, 30, 0.0f);
    At(src, 0, 0) = 100.0f;
    Blur(f, src, dst);
    // Each pass turns the corner sample into the half kernel, each tap divided
    // by the part of the kernel that lies inside the image.
    std::vector<double> half(static_cast<std::size_t>(n) + 1);
    for (std::int64_t p = 0; p <= n; ++p) {
        double inside = 0.0;
        for (std::int64_t k = n - p; k < f.width; ++k)
            inside += f.weights[k];
        half[static_cast<std::size_t>(p)] = f.weights[n - p] / inside;
    }
    // Renormalising is not mass-conserving (the total here is about 64), but
    // no sample is darker than a kernel padded with zeros would make it, and
    // the corner keeps more than the zero-padded quarter of the Gaussian.
    double total = 0.0, zeroPaddedTotal = 0.0;
    for (std::uint32_t y = 0; y < 30; ++y)
        for (std::uint32_t x = 0; x < 30; ++x) {
            const bool near = x <= n && y <= n;
            const double expected = near ? 100.0 * half[x] * half[y] : 0.0;
            const double zeroPadded = near ? 100.0 * f.weights[n - x] * f.weights[n - y] : 0.0;
            EXPECT_NEAR(At(dst, x, y), expected, 1e-4) << x << "," << y;
            EXPECT_GE(At(dst, x, y), zeroPadded * (1.0 - 1e-6)) << x << "," << y;
            total += At(dst, x, y);
            zeroPaddedTotal += zeroPadded;
        }
    EXPECT_GT(total, 1.5 * zeroPaddedTotal);
    EXPECT_EQ(At(dst, 29, 29), 0.0f);
}

TEST(Filter1D, MatchesReferenceInBothDirections)
{
    // Lengths below, at and above the kernel's 2n + 1 = 11 samples, plus a
    // kernel wider than 255 taps.
    const struct {
        float sigma;
        std::uint32_t width, height;
    } cases[] = {{2.0f, 40, 23}, {2.0f, 11, 11}, {2.0f, 10, 12},  {2.0f, 3, 5},
                 {2.0f, 1, 1},   {2.0f, 1, 17},  {60.0f, 300, 7}, {60.0f, 9, 320}};
    for (const auto& c : cases) {
        Filter1D f;
        Build(f, c.sigma);
        Image src("unspecified", Quorvant::ct_rgb);
        QuorvantTest::RandomLab(src, c.width, c.height, c.width * 31 + c.height);
        for (const Quorvant::Axis direction : QuorvantTest::kBothAxes) {
            Image dst("unspecified", Quorvant::ct_rgb);
            dst.Allocate(Image::t_float, 1, c.width, c.height, nullptr);
            f.Convolve(src, dst, direction);
            const std::vector<double> expected = QuorvantTest::ReferenceConvolve(f, src, direction);
            for (std::uint32_t y = 0; y < c.height; ++y)
                for (std::uint32_t x = 0; x < c.width; ++x)
                    ASSERT_NEAR(At(dst, x, y), expected[y * c.width + x], 1e-4)
                        << c.width << "x" << c.height << " sigma " << c.sigma << " direction " << direction << " at "
                        << x << "," << y;
        }
    }
}

TEST(Filter1D, ReadsOnlyChannelZero)
{
    Filter1D f;
    Build(f, 3.2f);
    Image lab("Lab", Quorvant::ct_lab), lightness("L", Quorvant::ct_lightness);
    QuorvantTest::RandomLab(lab, 23, 19, 7);
    lightness.Allocate(Image::t_float, 1, 23, 19, nullptr);
    for (std::uint32_t y = 0; y < 19; ++y)
        for (std::uint32_t x = 0; x < 23; ++x) {
            At(lightness, x, y) = At(lab, x, y, 0);
            At(lab, x, y, 1) = std::numeric_limits<float>::quiet_NaN();
            At(lab, x, y, 2) = std::numeric_limits<float>::infinity();
        }
    for (const Quorvant::Axis direction : QuorvantTest::kBothAxes) {
        Image fromLab("unspecified", Quorvant::ct_rgb), fromL("unspecified", Quorvant::ct_rgb);
        fromLab.Allocate(Image::t_float, 1, 23, 19, nullptr);
        fromL.Allocate(Image::t_float, 1, 23, 19, nullptr);
        f.Convolve(lab, fromLab, direction);
        f.Convolve(lightness, fromL, direction);
        EXPECT_EQ(std::memcmp(fromLab.data, fromL.data, fromL.ByteSize()), 0) << "direction " << direction;
    }
}

TEST(Filter1D, ZeroSigmaCopiesChannelZero)
{
    Filter1D f;
    Build(f, 0.0f);
    Image lab("Lab", Quorvant::ct_lab);
    QuorvantTest::RandomLab(lab, 13, 8, 3);
    for (const Quorvant::Axis direction : QuorvantTest::kBothAxes) {
        Image dst("unspecified", Quorvant::ct_rgb);
        dst.Allocate(Image::t_float, 1, 13, 8, nullptr);
        f.Convolve(lab, dst, direction);
        for (std::uint32_t y = 0; y < 8; ++y)
            for (std::uint32_t x = 0; x < 13; ++x)
                EXPECT_EQ(At(dst, x, y), At(lab, x, y, 0));
    }
}

TEST(Filter1D, DirectionsAgreeOnTransposedImages)
{
    // The vertical pass over an image equals the horizontal pass over its
    // transpose bit for bit: both sum the same taps in the same order.
    Filter1D f;
    Build(f, 3.2f);
    Image src("unspecified", Quorvant::ct_rgb), transposed("unspecified", Quorvant::ct_rgb);
    QuorvantTest::RandomLab(src, 41, 26, 11);
    transposed.Allocate(Image::t_float, 1, 26, 41, nullptr);
    for (std::uint32_t y = 0; y < 26; ++y)
        for (std::uint32_t x = 0; x < 41; ++x)
            At(transposed, y, x) = At(src, x, y, 0);
    Image vertical("unspecified", Quorvant::ct_rgb), horizontal("unspecified", Quorvant::ct_rgb);
    vertical.Allocate(Image::t_float, 1, 41, 26, nullptr);
    horizontal.Allocate(Image::t_float, 1, 26, 41, nullptr);
    f.Convolve(src, vertical, Quorvant::Axis::Vertical);
    f.Convolve(transposed, horizontal, Quorvant::Axis::Horizontal);
    for (std::uint32_t y = 0; y < 26; ++y)
        for (std::uint32_t x = 0; x < 41; ++x)
            ASSERT_EQ(At(vertical, x, y), At(horizontal, y, x)) << x << "," << y;
}
