// The bilateral kernels' vector variants against the scalar ones on the
// shapes where their structure changes: one pixel, single rows and columns,
// widths around a vector, a strip of the vertical pass and a block of the
// horizontal one, kernels of one tap up to kernels cut to the line's length,
// infinite and NaN samples, taps that are not symmetric; and the range
// weight they compute in lanes against FastExpInline.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <hwy/targets.h>

#include "KernelCases.h"
#include "KernelReference.h"
#include "kernels/bilateral/BilateralPass.h"
#include "kernels/bilateral/FastExp.h"
#include "kernels/gaussian/Filter1D.h"
#include "kernels/KernelTable.h"
#include "kernels/SimdTables.h"
#include "platform/ThreadPool.h"

namespace {

using Quorvant::KernelTable;
using QuorvantTest::KernelShape;

const QuorvantTest::KernelCase& CaseNamed(const char* entry)
{
    for (const QuorvantTest::KernelCase& c : QuorvantTest::KernelCases())
        if (std::string(c.entry) == entry)
            return c;
    ADD_FAILURE() << "no case " << entry;
    return QuorvantTest::KernelCases()[0];
}

std::vector<Quorvant::KernelVariant> VectorTables()
{
    std::vector<Quorvant::KernelVariant> tables = Quorvant::KernelVariants();
    tables.erase(tables.begin()); // the scalar table itself
    tables.push_back({"engine", &Quorvant::Kernels()});
    return tables;
}

// Seeds of the bilateral cases pick the spatial sigma (seed % 8, see
// kBilateralSigmas), the range sigma (seed % 4) and, for the vertical pass,
// the tiling (seed % 5); seeds 1 .. 40 take every sigma with every tiling.
struct Sweep {
    std::vector<KernelShape> shapes;
    std::vector<std::uint32_t> seeds;
};

std::vector<std::uint32_t> Seeds(std::uint32_t last)
{
    std::vector<std::uint32_t> seeds;
    for (std::uint32_t s = 1; s <= last; ++s)
        seeds.push_back(s);
    return seeds;
}

const std::vector<Sweep>& Sweeps()
{
    static const std::vector<Sweep> sweeps = {
        // One pixel, single rows and columns, lines shorter than the kernels.
        {{{1, 1}, {1, 9}, {9, 1}, {1, 300}, {300, 1}, {7, 7}, {3, 40}, {40, 3}}, Seeds(40)},
        // Widths around a vector (4 or 8 lanes), a strip (64 columns, 8 for
        // sigma 10) and two strips.
        {{{7, 20},
          {8, 20},
          {9, 20},
          {15, 20},
          {16, 20},
          {17, 20},
          {63, 20},
          {64, 20},
          {65, 20},
          {127, 20},
          {128, 20},
          {129, 20}},
         Seeds(16)},
        // Row blocks: 512 pixels for small kernels, 288 (AVX2) and 296 (SSE4)
        // for sigma 10.
        {{{287, 3}, {288, 3}, {289, 3}, {296, 3}, {297, 3}, {511, 3}, {512, 3}, {513, 3}, {1025, 2}}, Seeds(16)},
        // Tall pictures: kernels of hundreds of taps along the columns.
        {{{5, 700}, {70, 300}}, {5, 7, 8}},
        // The benchmark's picture with the default look's sigmas, in one tile.
        {{{1920, 1080}}, {35}},
    };
    return sweeps;
}

void ExpectVariantsGiveTheScalarBytes(const char* entry)
{
    const QuorvantTest::KernelCase& c = CaseNamed(entry);
    const KernelTable& scalar = Quorvant::ScalarKernelTable();
    for (const Sweep& sweep : Sweeps())
        for (const KernelShape& shape : sweep.shapes)
            for (const std::uint32_t seed : sweep.seeds) {
                const std::vector<std::uint8_t> want = c.run(scalar, shape, seed);
                for (const Quorvant::KernelVariant& variant : VectorTables())
                    EXPECT_TRUE(c.run(*variant.table, shape, seed) == want)
                        << variant.name << " " << entry << " on " << shape.width << "x" << shape.height << ", seed "
                        << seed;
            }
}

TEST(BilateralKernels, HorizontalGivesTheScalarBytesOnEveryShapeAndSigma)
{
    ExpectVariantsGiveTheScalarBytes("bilateralHorizontalRow");
}

TEST(BilateralKernels, VerticalGivesTheScalarBytesOnEveryShapeSigmaAndTiling)
{
    ExpectVariantsGiveTheScalarBytes("bilateralVerticalTile");
}

// A pair's omega is shared by its two pixels only when the taps are
// symmetric bit for bit; every kernel Filter1D makes is, the taps built for
// long lines beyond the kept ones included.
TEST(BilateralKernels, FilterTapsAreSymmetricBitForBit)
{
    for (const float sigma :
         {0.0f, 0.04f, 1.0f, 3.0f, 10.0f, 60.0f, 120.0f, 1680.0f, 1e4f, std::numeric_limits<float>::infinity()}) {
        Quorvant::Filter1D filter;
        QuorvantTest::Build(filter, sigma);
        for (const std::uint64_t length : {1u, 7u, 300u, 1920u, 5000u}) {
            std::vector<float> scratch;
            const Quorvant::Filter1D::Taps taps = filter.TapsFor(length, scratch);
            for (std::int64_t j = 1; j <= taps.n; ++j)
                ASSERT_EQ(std::memcmp(&taps.weights[taps.n - j], &taps.weights[taps.n + j], sizeof(float)), 0)
                    << "sigma " << sigma << " length " << length << " j " << j;
        }
    }
}

// Equal bytes, taken as floats, where a NaN matches any NaN: which NaN an
// operation on NaNs passes on depends on the order of its operands, which
// the compiler may swap, and is not part of the kernels' results.
bool SameFloatsButNaNs(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    if (a.size() != b.size() || a.size() % sizeof(float) != 0)
        return false;
    for (std::size_t i = 0; i < a.size(); i += sizeof(float)) {
        float x, y;
        std::memcpy(&x, &a[i], sizeof x);
        std::memcpy(&y, &b[i], sizeof y);
        if (std::memcmp(&x, &y, sizeof x) != 0 && !(std::isnan(x) && std::isnan(y)))
            return false;
    }
    return true;
}

// Infinite and NaN samples (whose weights the vector kernels cannot take
// from the short formula), a range coefficient of -0 (a huge range sigma),
// and taps that are not symmetric (no shared omegas): the same bits as the
// scalar kernels, but for which NaN a NaN output is.
TEST(BilateralKernels, NonFiniteSamplesAndAsymmetricTapsGiveTheScalarBytes)
{
    const float specials[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(), 3e38f};
    const KernelTable& scalar = Quorvant::ScalarKernelTable();
    for (const KernelShape shape : {KernelShape{70, 40}, KernelShape{600, 3}, KernelShape{9, 300}})
        for (const bool symmetric : {true, false})
            for (const float c : {-1.0f / 32.0f, -0.0f}) {
                QuorvantTest::KernelInputs in(shape.width * 31 + shape.height);
                QuorvantTest::Rows src = in.Lab(shape.width, shape.height);
                for (std::size_t y = 0; y < shape.height; ++y)
                    for (std::size_t i = 0; i < 3 * shape.width; ++i)
                        if (in.Chance(0.01f))
                            src.FloatRow(y)[i] = specials[static_cast<std::size_t>(in.Uniform(0.0f, 4.0f)) % 4];
                for (const bool vertical : {false, true}) {
                    Quorvant::Filter1D filter;
                    QuorvantTest::Build(filter, 3.0f);
                    std::vector<float> scratch;
                    const Quorvant::Filter1D::Taps kernel =
                        filter.TapsFor(vertical ? shape.height : shape.width, scratch);
                    std::vector<float> taps(kernel.weights, kernel.weights + 2 * kernel.n + 1);
                    const std::int64_t n = kernel.n;
                    if (!symmetric)
                        taps[0] *= 1.5f;
                    const auto run = [&](const KernelTable& t) {
                        QuorvantTest::Rows out(shape.width * 3 * sizeof(float), shape.height);
                        if (vertical)
                            t.bilateralVerticalTile(src.First(), src.stride, shape.height, 0, shape.height, 0,
                                                    shape.width, out.FloatRow(0), out.stride, taps.data(), n, c);
                        else
                            for (std::size_t y = 0; y < shape.height; ++y)
                                t.bilateralHorizontalRow(src.FloatRow(y), out.FloatRow(y), shape.width, taps.data(), n,
                                                         c);
                        return out.bytes;
                    };
                    const std::vector<std::uint8_t> want = run(scalar);
                    for (const Quorvant::KernelVariant& variant : VectorTables())
                        EXPECT_TRUE(SameFloatsButNaNs(run(*variant.table), want))
                            << variant.name << (vertical ? " vertical " : " horizontal ") << shape.width << "x"
                            << shape.height << (symmetric ? " symmetric" : " asymmetric") << " taps, c " << c;
                }
            }
}

// The target indices of Highway's dispatch tables that this processor runs,
// as the kernel table counts them.
std::vector<std::size_t> RunnableTargets()
{
    const std::int64_t runs = HWY_CHOSEN_TARGET_SHIFT(hwy::SupportedTargets()) | HWY_CHOSEN_TARGET_MASK_SCALAR;
    std::vector<std::size_t> targets;
    for (std::size_t i = 1; i <= HWY_MAX_DYNAMIC_TARGETS + 1; ++i)
        if ((runs >> i) & 1)
            targets.push_back(i);
    return targets;
}

float FloatWithBits(std::uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The range weight in lanes is integer arithmetic on the rounded double for
// x in [-20, 0] and FastExpInline's own formula elsewhere. Checked here on
// every 4093rd float of [-20, 0], on every float near the ends of that range
// and near each argument where the result's exponent steps, and on values
// outside it (NaN, infinities, x > 0), each mixed into vectors of ordinary
// values. (Every float from -0 to -21 was checked once on AVX2 and SSE4.)
TEST(BilateralKernels, RangeWeightsInLanesAreFastExpInlineBitForBit)
{
    std::vector<float> x;
    for (std::uint32_t bits = 0x80000000u; bits <= 0xC1A00000u; bits += 4093)
        x.push_back(FloatWithBits(bits));
    for (std::uint32_t i = 0; i < 4096; ++i) {
        x.push_back(FloatWithBits(0x80000000u + i));        // -0 and the smallest negatives
        x.push_back(FloatWithBits(0xC1A00000u - 2048 + i)); // around -20
    }
    // Where round(1512775.3951951857 x + 1072632447) crosses e << 20 the
    // result moves to the next binade.
    for (double e = 994; e <= 1023; ++e) {
        const float at = static_cast<float>((e * 1048576.0 - 1072632447.0) / 1512775.3951951857);
        std::uint32_t bits;
        std::memcpy(&bits, &at, sizeof bits);
        for (std::uint32_t d = 0; d < 256; ++d)
            x.push_back(FloatWithBits(bits - 128 + d));
    }
    const float outside[] = {0.0f,
                             1e-40f,
                             0.25f,
                             1.0f,
                             50.0f,
                             3e38f,
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(),
                             -std::numeric_limits<float>::quiet_NaN(),
                             -20.000002f,
                             -1e30f};
    for (std::size_t i = 0; i < 3 * std::size(outside); ++i)
        x.insert(x.begin() + static_cast<std::ptrdiff_t>(37 * i + i % 5), outside[i % std::size(outside)]);

    std::vector<float> want(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        want[i] = x[i] < Quorvant::kRangeCutOff ? 0.0f : Quorvant::FastExpInline(x[i]);
    std::size_t tested = 0;
    for (const std::size_t target : RunnableTargets()) {
        std::vector<float> got(x.size(), -1.0f);
        if (!Quorvant::Simd::BilateralRangeWeights(x.data(), got.data(), x.size(), target))
            continue;
        ++tested;
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(std::memcmp(&got[i], &want[i], sizeof(float)), 0)
                << "target " << target << " x = " << std::hexfloat << x[i] << ": " << got[i] << ", want " << want[i];
    }
    EXPECT_GT(tested, 0u) << "no target with bilateral kernels";
}

// The whole iteration as the bilateral stage runs it, in both pass orders,
// on one thread and on several: the vertical pass's tiles and the rows shared
// among the threads must give the reference's bits.
TEST(BilateralKernels, BothPassOrdersMatchTheReferenceOnAnyThreadCount)
{
    Quorvant::Image src("Lab", Quorvant::ct_lab);
    QuorvantTest::RandomLab(src, 301, 170, 12);
    for (const float sigma : {3.0f, 10.0f}) {
        Quorvant::Filter1D filter;
        QuorvantTest::Build(filter, sigma);
        for (const Quorvant::Axis first : QuorvantTest::kBothAxes) {
            Quorvant::Image half("half", Quorvant::ct_lab), expected("expected", Quorvant::ct_lab);
            QuorvantTest::ReferenceBilateral(filter, half, src, 4.0f, first);
            QuorvantTest::ReferenceBilateral(filter, expected, half, 4.0f, Quorvant::Other(first));
            for (const int threads : {1, 3, 8, 15}) {
                Quorvant::SetParallelThreads(threads);
                Quorvant::Image pass("pass", Quorvant::ct_lab), out("out", Quorvant::ct_lab);
                pass.ReshapeLike(src);
                out.ReshapeLike(src);
                Quorvant::BilateralPass(filter, pass, src, 4.0f, first);
                Quorvant::BilateralPass(filter, out, pass, 4.0f, Quorvant::Other(first));
                EXPECT_EQ(std::memcmp(out.data, expected.data, expected.ByteSize()), 0)
                    << "sigma " << sigma << ", " << first << " first, " << threads << " threads";
            }
            Quorvant::SetParallelThreads(0);
        }
    }
}

} // namespace
