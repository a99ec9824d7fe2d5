// The centre and surround blurs in one sweep (kernels/GaussianPair.h): the
// same bits as the two separate scalar passes per blur, on pictures from one
// pixel up to full HD, for every kernel variant and every tiling the thread
// count brings.
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "KernelCases.h"
#include "KernelReference.h"
#include "kernels/gaussian/GaussianPair.h"
#include "kernels/ScalarKernels.h"
#include "platform/ThreadPool.h"
#include "TestSupport.h"

using Quorvant::Filter1D;
using Quorvant::Image;

namespace {

// Channel 0 of src along the rows, then along the columns, by the scalar row
// kernels: the definition the sweep must meet bit for bit.
std::vector<float> TwoScalarPasses(const Image& src, const Filter1D& f)
{
    const std::size_t w = src.width, h = src.height;
    std::vector<float> across(w * h), down(w * h);
    std::vector<float> wide;
    const Filter1D::Taps a = f.TapsFor(w, wide);
    for (std::size_t y = 0; y < h; ++y)
        Quorvant::Scalar::GaussianHorizontalRow(src.FloatRow(static_cast<std::uint32_t>(y)), src.nChannels,
                                                &across[y * w], static_cast<std::int64_t>(w), a.weights, a.n);
    const Filter1D::Taps d = f.TapsFor(h, wide);
    const auto stride = static_cast<std::ptrdiff_t>(w * sizeof(float));
    for (std::size_t y = 0; y < h; ++y)
        Quorvant::Scalar::GaussianVerticalRow(across.data(), stride, 1, static_cast<std::int64_t>(h),
                                              static_cast<std::int64_t>(y), &down[y * w], w, d.weights, d.n);
    return down;
}

bool SameBits(const Image& image, const std::vector<float>& want)
{
    for (std::uint32_t y = 0; y < image.height; ++y)
        if (std::memcmp(image.FloatRow(y), &want[std::size_t{y} * image.width], image.width * sizeof(float)) != 0)
            return false;
    return true;
}

struct Blurs {
    Image centre{"Center", Quorvant::ct_lightness};
    Image surround{"Surround", Quorvant::ct_lightness};
    std::vector<float> scratch;

    void Run(const Image& src, const Filter1D& c, const Filter1D& s)
    {
        centre.Allocate(Image::t_float, 1, src.width, src.height, nullptr);
        surround.ReshapeLike(centre);
        Quorvant::BlurCentreSurround(src, c, s, centre, surround, scratch);
    }
};

TEST(GaussianPair, SweepGivesTheSeparatePassesBitsOnEveryShapeSigmaAndThreadCount)
{
    struct Shape {
        std::uint32_t width, height;
    };
    // One pixel, single rows and columns, odd sizes around the vector
    // widths, lines shorter than the kernels, pictures that the sweep cuts
    // into strips (wider than one tile's rings allow, or wide kernels).
    const Shape shapes[] = {{1, 1},    {1, 40},    {40, 1},   {3, 3},     {127, 9},
                            {129, 77}, {257, 130}, {31, 300}, {2000, 20}, {600, 90}};
    // Centre sigmas; the surround is 1.6 times as wide, as the stage has it.
    const float sigmas[] = {2.0f, 0.0f, 0.04f, 1.0f, 10.0f, 60.0f};
    for (const int threads : {1, 3, 15}) {
        Quorvant::SetParallelThreads(threads);
        unsigned seed = 1;
        for (const Shape& shape : shapes)
            for (const float sigma : sigmas) {
                Image src("out", Quorvant::ct_lab);
                QuorvantTest::RandomLab(src, shape.width, shape.height, seed++);
                Filter1D c, s;
                QuorvantTest::Build(c, sigma);
                QuorvantTest::Build(s, sigma * 1.6f);
                Blurs blurs;
                blurs.Run(src, c, s);
                const std::string where = std::to_string(shape.width) + "x" + std::to_string(shape.height) +
                                          ", sigma " + std::to_string(sigma) + ", threads " + std::to_string(threads);
                EXPECT_TRUE(SameBits(blurs.centre, TwoScalarPasses(src, c))) << "centre, " << where;
                EXPECT_TRUE(SameBits(blurs.surround, TwoScalarPasses(src, s))) << "surround, " << where;
            }
    }
    Quorvant::SetParallelThreads(0);
}

TEST(GaussianPair, FullHdAtTheDefaultSigmaAndARepeatedRunAllocatesNothing)
{
    Image src("out", Quorvant::ct_lab);
    QuorvantTest::RandomLab(src, 1920, 1080, 7);
    Filter1D c, s;
    QuorvantTest::Build(c, 2.0f);
    QuorvantTest::Build(s, 3.2f);
    Blurs blurs;
    blurs.Run(src, c, s);
    EXPECT_TRUE(SameBits(blurs.centre, TwoScalarPasses(src, c)));
    EXPECT_TRUE(SameBits(blurs.surround, TwoScalarPasses(src, s)));
    const float* scratch = blurs.scratch.data();
    const unsigned char* centre = blurs.centre.data;
    blurs.Run(src, c, s);
    EXPECT_EQ(blurs.scratch.data(), scratch);
    EXPECT_EQ(blurs.centre.data, centre);
}

// The kernel table's case on pictures wider and taller than the case's
// shapes: several strips of tiles, bands, both pixel steps.
TEST(GaussianPair, EveryVariantGivesTheScalarTileBitsOnLargerPictures)
{
    const QuorvantTest::KernelShape shapes[] = {{300, 41}, {45, 200}, {1920, 8}};
    const Quorvant::KernelTable& reference = Quorvant::ScalarKernelTable();
    for (const Quorvant::KernelVariant& variant : Quorvant::KernelVariants())
        for (const QuorvantTest::KernelShape& shape : shapes)
            for (std::uint32_t seed = 1; seed <= 6; ++seed)
                EXPECT_EQ(QuorvantTest::detail::GaussianPair(*variant.table, shape, seed),
                          QuorvantTest::detail::GaussianPair(reference, shape, seed))
                    << variant.name << " on " << shape.width << "x" << shape.height << ", seed " << seed;
}

// A strip swept band by band in one scratch, each band going on from the one
// above it (GaussianTile::continues), gives the bits of the strip swept as
// one tile, for every variant: bands of one row up to more than the vertical
// reach, strips at the left edge, inside and at the right edge, pictures
// shorter than the kernel.
TEST(GaussianPair, BandsThatContinueGiveTheBitsOfOneTile)
{
    struct Case {
        std::uint32_t width, height;
        float sigma;
        std::int64_t x0, x1, bandRows;
    };
    const Case cases[] = {{300, 97, 2.0f, 0, 300, 8},    {300, 97, 2.0f, 0, 300, 1},  {300, 97, 2.0f, 17, 140, 3},
                          {300, 97, 2.0f, 140, 300, 40}, {77, 50, 10.0f, 0, 77, 7},   {64, 5, 2.0f, 0, 64, 2},
                          {33, 200, 0.0f, 0, 33, 8},     {1920, 24, 2.0f, 0, 1920, 8}};
    const Quorvant::KernelTable& scalar = Quorvant::ScalarKernelTable();
    std::vector<std::pair<std::string, const Quorvant::KernelTable*>> tables = {{"scalar", &scalar}};
    for (const Quorvant::KernelVariant& variant : Quorvant::KernelVariants())
        tables.emplace_back(variant.name, variant.table);
    unsigned seed = 11;
    for (const Case& c : cases) {
        Image src("out", Quorvant::ct_lab);
        QuorvantTest::RandomLab(src, c.width, c.height, seed++);
        Filter1D cf, sf;
        QuorvantTest::Build(cf, c.sigma);
        QuorvantTest::Build(sf, c.sigma * 1.6f);
        std::vector<float> wide[4];
        const auto taps = [&](const Filter1D& f, std::uint64_t length, std::vector<float>& scratch) {
            const Filter1D::Taps t = f.TapsFor(length, scratch);
            return Quorvant::GaussianTaps{t.weights, t.n};
        };
        const std::size_t samples = std::size_t{c.width} * c.height;
        const auto stride = static_cast<std::ptrdiff_t>(c.width * sizeof(float));
        for (const auto& [name, table] : tables) {
            std::vector<float> out[4]; // centre and surround as one tile, then in bands
            for (auto& o : out)
                o.assign(samples, -1.0f);
            const auto job = [&](std::vector<float>& centre, std::vector<float>& surround) {
                return Quorvant::GaussianPairJob{src.FloatRow(0),
                                                 src.stride,
                                                 src.nChannels,
                                                 c.width,
                                                 c.height,
                                                 centre.data(),
                                                 stride,
                                                 surround.data(),
                                                 stride,
                                                 taps(cf, c.width, wide[0]),
                                                 taps(cf, c.height, wide[1]),
                                                 taps(sf, c.width, wide[2]),
                                                 taps(sf, c.height, wide[3])};
            };
            const Quorvant::GaussianPairJob whole = job(out[0], out[1]);
            const Quorvant::GaussianPairJob banded = job(out[2], out[3]);
            const std::size_t floats = Quorvant::GaussianPairScratch::For(whole, c.x1 - c.x0).floats;
            std::vector<float> scratch(floats, std::numeric_limits<float>::quiet_NaN());
            table->gaussianPairTile(whole, {c.x0, c.x1, 0, c.height}, scratch.data());
            scratch.assign(floats, std::numeric_limits<float>::quiet_NaN());
            for (std::int64_t y0 = 0; y0 < c.height; y0 += c.bandRows) {
                Quorvant::GaussianTile band{c.x0, c.x1, y0, std::min<std::int64_t>(c.height, y0 + c.bandRows)};
                band.continues = y0 != 0;
                table->gaussianPairTile(banded, band, scratch.data());
            }
            EXPECT_EQ(std::memcmp(out[0].data(), out[2].data(), samples * sizeof(float)), 0)
                << "centre, " << name << ", " << c.width << "x" << c.height << " sigma " << c.sigma << " columns "
                << c.x0 << ".." << c.x1 << " bands of " << c.bandRows;
            EXPECT_EQ(std::memcmp(out[1].data(), out[3].data(), samples * sizeof(float)), 0)
                << "surround, " << name << ", " << c.width << "x" << c.height << " sigma " << c.sigma << " columns "
                << c.x0 << ".." << c.x1 << " bands of " << c.bandRows;
        }
    }
}

} // namespace
