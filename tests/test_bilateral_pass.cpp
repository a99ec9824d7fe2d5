#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "KernelReference.h"
#include "kernels/color/PixelOps.h"
#include "kernels/ScalarKernels.h"
#include "platform/ThreadPool.h"
#include "TestSupport.h"

using Quorvant::BilateralPass;
using Quorvant::BilateralPassKeepingSource;
using Quorvant::FastExp;
using Quorvant::Filter1D;
using Quorvant::Image;
using QuorvantTest::At;
using QuorvantTest::Build;

namespace {

void Pass(const Filter1D& f, Image& dst, const Image& src, float sigmaR, Quorvant::Axis direction)
{
    dst.ReshapeLike(src);
    BilateralPass(f, dst, src, sigmaR, direction);
}

bool SameBits(const Image& a, const Image& b)
{
    if (a.width != b.width || a.height != b.height || a.stride != b.stride)
        return false;
    return std::memcmp(a.data, b.data, a.ByteSize()) == 0;
}

} // namespace

TEST(FastExp, KnownValues)
{
    EXPECT_FLOAT_EQ(FastExp(0.0f), 0.97100782f);
    EXPECT_FLOAT_EQ(FastExp(-1.0f), 0.37483025f);
    EXPECT_NEAR(FastExp(-20.0f), 2.03e-9f, 0.01e-9f);
}

TEST(FastExp, StaysWithinAFewPercentOfExp)
{
    for (int i = 0; i <= 2000; ++i) {
        const float x = -20.0f * static_cast<float>(i) / 2000.0f;
        const double ratio = FastExp(x) / std::exp(double{x});
        ASSERT_GT(ratio, 0.955) << "x = " << x;
        ASSERT_LT(ratio, 1.025) << "x = " << x;
    }
}

TEST(BilateralPass, MatchesScalarLoopBitForBit)
{
    // Lengths longer than, equal to and shorter than the kernel (2n + 1 = 11
    // for sigma 2), a range sigma where most neighbours count and one where
    // many are cut off, and a kernel wider than 255 taps.
    const struct {
        float sigma, sigmaR;
        std::uint32_t width, height;
    } cases[] = {{2.0f, 4.0f, 37, 23},
                 {2.0f, 30.0f, 37, 23},
                 {2.0f, 4.0f, 11, 11},
                 {2.0f, 10.0f, 7, 4},
                 {2.0f, 10.0f, 1, 1},
                 {2.0f, 10.0f, 1, 15},
                 {0.0f, 4.0f, 9, 6},
                 {60.0f, 20.0f, 300, 4},
                 {60.0f, 20.0f, 3, 200},
                 // Spatial sigmas far beyond the picture: only the taps that
                 // reach into it are built, with the weights of the whole kernel.
                 {3e8f, 10.0f, 9, 7},
                 {std::numeric_limits<float>::infinity(), 10.0f, 5, 6}};
    for (const auto& c : cases) {
        Filter1D f;
        Build(f, c.sigma);
        Image src("Lab", Quorvant::ct_lab);
        QuorvantTest::RandomLab(src, c.width, c.height, c.width * 7 + c.height);
        for (const Quorvant::Axis direction : QuorvantTest::kBothAxes) {
            Image dst("out", Quorvant::ct_lab), expected("expected", Quorvant::ct_lab);
            Pass(f, dst, src, c.sigmaR, direction);
            QuorvantTest::ReferenceBilateral(f, expected, src, c.sigmaR, direction);
            EXPECT_TRUE(SameBits(dst, expected)) << c.width << "x" << c.height << " sigma " << c.sigma << " sigmaR "
                                                 << c.sigmaR << " direction " << direction;
        }
    }
}

// The scalar vertical pass works through the columns in runs: rows narrower
// than, as wide as, just wider than and several times a run must all give the
// reference's bits, whichever table the engine picked.
TEST(BilateralPass, ScalarVerticalTileMatchesTheReferenceOnWideRows)
{
    Filter1D f;
    Build(f, 2.0f);
    const float sigmaR = 6.0f;
    const float c = -1.0f / ((sigmaR + sigmaR) * sigmaR);
    for (const std::uint32_t width : {255u, 256u, 257u, 600u}) {
        Image src("Lab", Quorvant::ct_lab);
        QuorvantTest::RandomLab(src, width, 9, width);
        Image expected("expected", Quorvant::ct_lab), dst("out", Quorvant::ct_lab);
        QuorvantTest::ReferenceBilateral(f, expected, src, sigmaR, Quorvant::Axis::Vertical);
        dst.ReshapeLike(src);
        std::vector<float> scratch;
        const Filter1D::Taps taps = f.TapsFor(src.height, scratch);
        Quorvant::Scalar::BilateralVerticalTile(src.FloatRow(0), src.stride, src.height, 0, src.height, 0, width,
                                                dst.FloatRow(0), dst.stride, taps.weights, taps.n, c);
        EXPECT_TRUE(SameBits(dst, expected)) << width;
    }
}

TEST(BilateralPass, KernelLongerThanItsStoredTapsMatchesTheWholeKernel)
{
    // Half-width 4116: longer than the taps a filter keeps, and a row longer
    // than that, so the pass builds the taps the row needs.
    const float sigma = 1680.0f;
    Filter1D f;
    Build(f, sigma);
    const std::vector<float> whole = QuorvantTest::WholeKernel(sigma);
    Image src("Lab", Quorvant::ct_lab);
    QuorvantTest::RandomLab(src, 4120, 1, 11);
    for (const Quorvant::Axis direction : QuorvantTest::kBothAxes) {
        Image dst("out", Quorvant::ct_lab), expected("expected", Quorvant::ct_lab);
        Pass(f, dst, src, 10.0f, direction);
        QuorvantTest::ReferenceBilateral(whole, expected, src, 10.0f, direction);
        EXPECT_TRUE(SameBits(dst, expected)) << "direction " << direction;
    }
}

TEST(BilateralPass, UniformImageIsUnchangedBordersIncluded)
{
    Filter1D f;
    Build(f, 3.2f);
    Image src("Lab", Quorvant::ct_lab);
    src.Allocate(Image::t_float, 3, 29, 21, nullptr);
    const float colour[3] = {63.5f, -12.25f, 40.0f};
    Quorvant::Fill(src, colour);
    for (const Quorvant::Axis direction : QuorvantTest::kBothAxes) {
        Image dst("out", Quorvant::ct_lab);
        Pass(f, dst, src, 4.0f, direction);
        for (std::uint32_t y = 0; y < 21; ++y)
            for (std::uint32_t x = 0; x < 29; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(At(dst, x, y, c), colour[c], 1e-4f) << x << "," << y << " direction " << direction;
    }
}

TEST(BilateralPass, OneTapFilterReturnsSource)
{
    Filter1D f;
    Build(f, 0.0f);
    Image src("Lab", Quorvant::ct_lab);
    QuorvantTest::RandomLab(src, 17, 9, 5);
    for (const Quorvant::Axis direction : QuorvantTest::kBothAxes) {
        Image dst("out", Quorvant::ct_lab);
        Pass(f, dst, src, 4.0f, direction);
        for (std::uint32_t y = 0; y < 9; ++y)
            for (std::uint32_t x = 0; x < 17; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_FLOAT_EQ(At(dst, x, y, c), At(src, x, y, c));
    }
}

TEST(BilateralPass, SharpStepStaysSharp)
{
    // Two flat halves 30 apart in L: beyond sqrt(640) = 25.3 for sigmaR 4, so
    // no weight crosses the step. A large range sigma blurs it, which shows
    // that the range weights, not the flat halves, keep it.
    Filter1D f;
    Build(f, 3.0f);
    const float dark[3] = {35.0f, 5.0f, -5.0f};
    const float bright[3] = {65.0f, 5.0f, -5.0f};
    for (const Quorvant::Axis direction : QuorvantTest::kBothAxes) {
        Image src("Lab", Quorvant::ct_lab);
        src.Allocate(Image::t_float, 3, 24, 24, nullptr);
        for (std::uint32_t y = 0; y < 24; ++y)
            for (std::uint32_t x = 0; x < 24; ++x) {
                const bool left = (direction == Quorvant::Axis::Horizontal ? x : y) < 12;
                for (int c = 0; c < 3; ++c)
                    At(src, x, y, c) = left ? dark[c] : bright[c];
            }
        Image sharp("out", Quorvant::ct_lab), blurred("out", Quorvant::ct_lab);
        Pass(f, sharp, src, 4.0f, direction);
        Pass(f, blurred, src, 1000.0f, direction);
        for (std::uint32_t y = 0; y < 24; ++y)
            for (std::uint32_t x = 0; x < 24; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(At(sharp, x, y, c), At(src, x, y, c), 1e-4f) << x << "," << y;
        const std::uint32_t bx = direction == Quorvant::Axis::Horizontal ? 11 : 5,
                            by = direction == Quorvant::Axis::Horizontal ? 5 : 11;
        EXPECT_GT(At(blurred, bx, by, 0), 40.0f) << "direction " << direction;
    }
}

TEST(BilateralPass, BorderWindowIsCutOffAndNormalised)
{
    // A gentle ramp: the first pixel is a weighted mean of itself and the n
    // pixels after it only, so it lies above its own value; the last lies below.
    Filter1D f;
    Build(f, 2.0f);
    const std::uint32_t n = f.width / 2;
    Image src("Lab", Quorvant::ct_lab);
    src.Allocate(Image::t_float, 3, 30, 2, nullptr);
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 30; ++x) {
            At(src, x, y, 0) = 20.0f + 0.5f * static_cast<float>(x);
            At(src, x, y, 1) = 0.0f;
            At(src, x, y, 2) = 0.0f;
        }
    Image dst("out", Quorvant::ct_lab);
    Pass(f, dst, src, 4.0f, Quorvant::Axis::Horizontal);
    const float first = At(dst, 0, 0, 0);
    EXPECT_GT(first, At(src, 0, 0, 0));
    EXPECT_LT(first, At(src, n, 0, 0));
    EXPECT_LT(At(dst, 29, 0, 0), At(src, 29, 0, 0));
    // In the interior the ramp is symmetric about each pixel and stays put.
    EXPECT_NEAR(At(dst, 15, 1, 0), At(src, 15, 1, 0), 1e-4f);
}

TEST(BilateralPass, DegenerateRangeSigmaCopiesSource)
{
    Filter1D f;
    Build(f, 2.0f);
    Image src("Lab", Quorvant::ct_lab);
    QuorvantTest::RandomLab(src, 19, 13, 9);
    for (float sigmaR : {0.0f, 1e-30f, std::numeric_limits<float>::quiet_NaN()})
        for (const Quorvant::Axis direction : QuorvantTest::kBothAxes) {
            Image dst("out", Quorvant::ct_lab);
            Pass(f, dst, src, sigmaR, direction);
            EXPECT_TRUE(SameBits(dst, src)) << "sigmaR " << sigmaR << " direction " << direction;
        }
}

// The first pass of an iteration copies its source while it filters it: the
// copy must be the source's bytes and the result the pass over the copy, on
// any thread count (rows and tiles shared out), in both directions, for a
// degenerate range sigma, over a copy of another shape, and from a source
// laid out with another stride, which takes the copy first.
TEST(BilateralPass, KeepingTheSourceCopiesItAndFiltersAsThePassDoes)
{
    Filter1D f;
    Build(f, 3.0f);
    const struct {
        std::uint32_t width, height;
    } shapes[] = {{1, 1}, {7, 3}, {201, 97}, {640, 130}};
    for (const auto& shape : shapes)
        for (const float sigmaR : {4.0f, 0.0f})
            for (const Quorvant::Axis direction : QuorvantTest::kBothAxes)
                for (const int threads : {1, 4, 15}) {
                    Quorvant::SetParallelThreads(threads);
                    Image src("Lab", Quorvant::ct_lab);
                    QuorvantTest::RandomLab(src, shape.width, shape.height, shape.width + shape.height);
                    Image expected("expected", Quorvant::ct_lab);
                    Pass(f, expected, src, sigmaR, direction);
                    Image kept("temp", Quorvant::ct_single), dst("pass", Quorvant::ct_lab);
                    kept.Allocate(Image::t_float, 1, 5, 5, nullptr); // another shape: made anew
                    BilateralPassKeepingSource(f, dst, kept, src, sigmaR, direction);
                    const std::string where = std::to_string(shape.width) + "x" + std::to_string(shape.height) +
                                              " sigmaR " + std::to_string(sigmaR) + " direction " +
                                              std::to_string(static_cast<int>(direction)) + ", " +
                                              std::to_string(threads) + " threads";
                    EXPECT_TRUE(SameBits(kept, src)) << where;
                    EXPECT_EQ(kept.colorTag, src.colorTag) << where;
                    EXPECT_EQ(kept.nChannels, 3) << where;
                    EXPECT_TRUE(SameBits(dst, expected)) << where;
                }
    Quorvant::SetParallelThreads(0);

    // A view with another stride: the copy is CopyImage's.
    Image wide("Lab", Quorvant::ct_lab);
    QuorvantTest::RandomLab(wide, 40, 9, 5);
    Image view("view", Quorvant::ct_lab);
    view.Wrap(37, 9, 3, Image::t_float, wide.stride, wide.data, Quorvant::ct_lab);
    for (const Quorvant::Axis direction : QuorvantTest::kBothAxes) {
        Image kept("temp", Quorvant::ct_lab), dst("pass", Quorvant::ct_lab), expected("expected", Quorvant::ct_lab);
        Quorvant::CopyImage(kept, view);
        Pass(f, expected, kept, 4.0f, direction);
        Image keptHere("temp", Quorvant::ct_lab);
        BilateralPassKeepingSource(f, dst, keptHere, view, 4.0f, direction);
        EXPECT_TRUE(SameBits(keptHere, kept)) << direction;
        EXPECT_TRUE(SameBits(dst, expected)) << direction;
    }
}

TEST(FastExp, RoundsTheExponentToNearestEven)
{
    // Bit patterns built directly: upper word round-to-nearest-even of the
    // scaled argument, lower word zero.
    for (float x : {0.0f, -0.5f, -1.0f, -3.25f, -7.0f, -12.5f, -19.99f, -20.0f}) {
        const double t = 1512775.3951951857 * static_cast<double>(x) + 1072632447.0;
        const std::uint64_t upper = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::nearbyint(t)));
        const std::uint64_t bits = upper << 32;
        double expected;
        std::memcpy(&expected, &bits, sizeof expected);
        EXPECT_EQ(FastExp(x), static_cast<float>(expected)) << "x = " << x;
    }
    EXPECT_EQ(FastExp(-1e30f), FastExp(-1e20f));
    EXPECT_GE(FastExp(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}
