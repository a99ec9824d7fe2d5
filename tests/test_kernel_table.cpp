// The kernel table: every variant of it this build holds, and the table the
// engine uses, must give the scalar kernels' bytes on every case of
// KernelCases.h. A faster variant is accepted by passing these tests.
#include <algorithm>
#include <cstring>
#include <string>

#include "KernelCases.h"
#include "kernels/KernelTable.h"
#include "kernels/ScalarKernels.h"

namespace {

using Quorvant::KernelTable;
using QuorvantTest::KernelCases;
using QuorvantTest::KernelDisagreements;

// The reference, built here from the scalar kernels' names.
KernelTable ReferenceTable()
{
    namespace S = Quorvant::Scalar;
    return {
        .gaussianHorizontalRow = &S::GaussianHorizontalRow,
        .gaussianVerticalRow = &S::GaussianVerticalRow,
        .bilateralHorizontalRow = &S::BilateralHorizontalRow,
        .bilateralVerticalTile = &S::BilateralVerticalTile,
        .softQuantizeRow = &S::SoftQuantizeRow,
        .softThresholdRow = &S::SoftThresholdRow,
        .warpMapRow = &S::WarpMapRow,
        .warpRow = &S::WarpRow,
        .bgrToLabRow = &S::BgrToLabRow,
        .labToBgrRow = &S::LabToBgrRow,
        .scaleToBytesRow = &S::ScaleToBytesRow,
        .lightnessToGreyRow = &S::LightnessToGreyRow,
        .multiplyLightnessRow = &S::MultiplyLightnessRow,
        .firstChannelRow = &S::FirstChannelRow,
        .mergedLightnessRow = &S::MergedLightnessRow,
        .fillFloatRow = &S::FillFloatRow,
        .fillByteRow = &S::FillByteRow,
        .bitmapRow = &S::BitmapRow,
        .toBgrRow = &S::ToBgrRow,
        .swapRedBlueRow = &S::SwapRedBlueRow,
        .firstByteNotBelow = &S::FirstByteNotBelow,
        .bgr16ToLabRow = &S::Bgr16ToLabRow,
        .labToBgr16Row = &S::LabToBgr16Row,
        .scaleToWordsRow = &S::ScaleToWordsRow,
        .widenBytesRow = &S::WidenBytesRow,
        .toBgr16Row = &S::ToBgr16Row,
        .swapRedBlue16Row = &S::SwapRedBlue16Row,
        .gaussianPairTile = &S::GaussianPairTile,
    };
}

// The table's entries as untyped words, in order: every entry is a function
// pointer of the same size.
constexpr std::size_t kEntries = sizeof(KernelTable) / sizeof(void (*)());
std::vector<std::uintptr_t> Entries(const KernelTable& table)
{
    std::vector<std::uintptr_t> words(kEntries);
    std::memcpy(words.data(), &table, sizeof table);
    return words;
}

TEST(KernelTable, EveryEntryHasACaseAndIsFilledInEveryVariant)
{
    // A new entry without a case here would go untested by every variant.
    ASSERT_EQ(KernelCases().size(), kEntries);
    ASSERT_EQ(sizeof(KernelTable), kEntries * sizeof(void (*)()));
    for (const Quorvant::KernelVariant& variant : Quorvant::KernelVariants())
        for (std::uintptr_t entry : Entries(*variant.table))
            EXPECT_NE(entry, 0u) << variant.name;
}

TEST(KernelTable, ScalarTableHoldsTheNamedScalarKernelsAndComesFirst)
{
    EXPECT_EQ(Entries(Quorvant::ScalarKernelTable()), Entries(ReferenceTable()));
    const std::vector<Quorvant::KernelVariant> variants = Quorvant::KernelVariants();
    ASSERT_FALSE(variants.empty());
    EXPECT_EQ(variants[0].table, &Quorvant::ScalarKernelTable());
    EXPECT_STREQ(variants[0].name, "scalar");
    // The engine's table is one of the variants, chosen once.
    EXPECT_TRUE(std::any_of(variants.begin(), variants.end(),
                            [](const Quorvant::KernelVariant& v) { return v.table == &Quorvant::Kernels(); }));
    EXPECT_EQ(&Quorvant::Kernels(), &Quorvant::Kernels());
}

// Each case runs the engine's table and every variant against the reference,
// on every size and several seeds, bit for bit (row padding included).
class EveryKernel : public ::testing::TestWithParam<QuorvantTest::KernelCase> {};

TEST_P(EveryKernel, GivesTheScalarBytesInEveryVariant)
{
    const KernelTable reference = ReferenceTable();
    std::vector<Quorvant::KernelVariant> tables = Quorvant::KernelVariants();
    tables.push_back({"engine", &Quorvant::Kernels()});
    for (const Quorvant::KernelVariant& variant : tables)
        for (const std::string& line : KernelDisagreements(GetParam(), *variant.table, reference))
            ADD_FAILURE() << variant.name << ": " << line;
}

INSTANTIATE_TEST_SUITE_P(KernelTable, EveryKernel, ::testing::ValuesIn(KernelCases()),
                         [](const ::testing::TestParamInfo<QuorvantTest::KernelCase>& info) {
                             return std::string(info.param.entry);
                         });

// Faulty kernels of the kinds a vector variant can get wrong: a row's tail
// left out, a write past the row, one sample off by its last bit, a
// different rounding. The comparison must catch each, and only where it is.
void LabToBgrWithoutTail(const float* lab, std::uint8_t* bgr, std::size_t width)
{
    // Whole blocks of 4 pixels only, as a vector loop without its remainder.
    Quorvant::Scalar::LabToBgrRow(lab, bgr, width / 4 * 4);
}
void FillPastTheRow(float* row, std::size_t width, std::size_t channels, const float* value)
{
    Quorvant::Scalar::FillFloatRow(row, width + 1, channels, value);
}
void GaussianLastBitOff(const float* src, std::ptrdiff_t stride, std::size_t step, std::int64_t rows, std::int64_t row,
                        float* out, std::size_t width, const float* taps, std::int64_t n)
{
    Quorvant::Scalar::GaussianVerticalRow(src, stride, step, rows, row, out, width, taps, n);
    if (row == rows - 1 && width > 2) {
        std::uint32_t bits;
        std::memcpy(&bits, &out[width - 2], sizeof bits);
        bits ^= 1u;
        std::memcpy(&out[width - 2], &bits, sizeof bits);
    }
}
void ThresholdRoundedToNearest(const float* c, const float* u, float* e, std::size_t width,
                               const Quorvant::ThresholdCurve& curve)
{
    Quorvant::Scalar::SoftThresholdRow(c, u, e, width, curve);
    for (std::size_t x = 0; x < width; ++x)
        e[x] = std::nearbyint(e[x] * 1024.0f) / 1024.0f;
}

TEST(KernelTable, ComparisonCatchesKernelsThatDiffer)
{
    const KernelTable reference = ReferenceTable();
    KernelTable faulty = reference;
    faulty.labToBgrRow = &LabToBgrWithoutTail;
    faulty.fillFloatRow = &FillPastTheRow;
    faulty.gaussianVerticalRow = &GaussianLastBitOff;
    faulty.softThresholdRow = &ThresholdRoundedToNearest;
    const std::vector<std::string> broken = {"labToBgrRow", "fillFloatRow", "gaussianVerticalRow", "softThresholdRow"};
    for (const QuorvantTest::KernelCase& c : KernelCases()) {
        const bool isBroken = std::find(broken.begin(), broken.end(), c.entry) != broken.end();
        const std::vector<std::string> found = KernelDisagreements(c, faulty, reference, 2);
        EXPECT_EQ(!found.empty(), isBroken) << c.entry;
    }
    // A missing remainder shows only on widths that are not whole blocks:
    // that is what the odd sizes are for.
    const QuorvantTest::KernelCase& labToBgr = KernelCases()[9];
    ASSERT_STREQ(labToBgr.entry, "labToBgrRow");
    EXPECT_EQ(labToBgr.run(faulty, {4, 33}, 1), labToBgr.run(reference, {4, 33}, 1));
    EXPECT_NE(labToBgr.run(faulty, {5, 7}, 1), labToBgr.run(reference, {5, 7}, 1));
}

} // namespace
