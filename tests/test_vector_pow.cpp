// The vector way into Lab gives the scalar conversion's bits: its lane power
// matches std::pow on every float the conversion's cube root can be given,
// every 8-bit colour converts to the scalar row's floats in every variant,
// and the kernel table takes the vector row exactly where the libm agrees.
#include <gnu/libc-version.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernels/KernelTable.h"
#include "kernels/color/LabPixel.h"
#include "kernels/ScalarKernels.h"
#include "kernels/color/PowRows.h"

namespace {

namespace Lab = Quorvant::LabPixel;
using Quorvant::Simd::PowRow;

// The libm whose powf the lanes reproduce; elsewhere they may not agree,
// and then the kernel table keeps the scalar conversion.
bool LibmIsTheReproducedOne() { return std::string(gnu_get_libc_version()) == "2.36"; }

std::uint32_t Bits(float f)
{
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

float FromBits(std::uint32_t b)
{
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

// The unoptimised sanitizer build, which looks for other faults, takes every
// step-th input only.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint32_t kStep = 1009;
#else
constexpr std::uint32_t kStep = 1;
#endif

// The largest X, Y or Z the conversion computes: white's, the matrix having
// no negative entry.
float LargestTristimulus()
{
    const float one = 255 * Lab::kByteToUnit;
    float largest = 0.0f;
    for (const Lab::MatrixRow& m : {Lab::kToX, Lab::kToY, Lab::kToZ})
        largest = std::max(largest, m.r * one + m.g * one + m.b * one);
    return largest;
}

// Every float above the threshold up to white's largest component, in
// blocks, against std::pow, bit for bit.
TEST(VectorPow, GivesStdPowBitsOnEveryFloatTheCubeRootMeets)
{
    const std::vector<PowRow> rows = Quorvant::Simd::PowRows();
    if (rows.empty())
        GTEST_SKIP() << "no vector target runs on this processor";
    const std::uint32_t from = Bits(Lab::kLabEpsilon) + 1, to = Bits(LargestTristimulus());
    ASSERT_GT(to, Bits(1.0f));
    constexpr std::size_t kBlock = 1 << 16;
    std::vector<float> in(kBlock), libm(kBlock), lanes(kBlock);
    std::vector<std::size_t> differ(rows.size());
    for (std::uint64_t start = from; start <= to; start += std::uint64_t{kBlock} * kStep) {
        std::size_t n = 0;
        for (std::uint64_t b = start; b <= to && n < kBlock; b += kStep)
            in[n++] = FromBits(static_cast<std::uint32_t>(b));
        for (std::size_t i = 0; i < n; ++i)
            libm[i] = std::pow(in[i], Lab::kOneThird);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            rows[r].row(in.data(), Lab::kOneThird, lanes.data(), n);
            for (std::size_t i = 0; i < n; ++i) {
                if (Bits(lanes[i]) == Bits(libm[i]))
                    continue;
                if (differ[r]++ < 5 && LibmIsTheReproducedOne())
                    ADD_FAILURE() << rows[r].name << ": x = " << std::hexfloat << in[i] << " gives " << lanes[i]
                                  << ", std::pow " << libm[i];
            }
        }
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (LibmIsTheReproducedOne())
            EXPECT_EQ(differ[r], 0u) << rows[r].name;
        else
            // Another libm: the lanes may differ, and then the start-up
            // check must have seen it.
            EXPECT_TRUE(differ[r] == 0 || !Quorvant::Simd::PowLanesMatchLibm(rows[r].target)) << rows[r].name;
    }
}

// All 2^24 colours, as a picture of 4096 rows of 4096 pixels (red and green
// along a row, blue down the rows), through every variant's row.
TEST(VectorPow, EveryColourConvertsToTheScalarRowsFloatsInEveryVariant)
{
    constexpr std::size_t kWidth = 4096;
    std::vector<std::uint8_t> row(3 * kWidth);
    std::vector<float> reference(3 * kWidth), lab(3 * kWidth);
    const std::vector<Quorvant::KernelVariant> variants = Quorvant::KernelVariants();
    std::vector<std::size_t> differ(variants.size());
    for (std::uint32_t y = 0; y < 4096; y += kStep) {
        for (std::size_t x = 0; x < kWidth; ++x) {
            const std::uint32_t colour = y * kWidth + static_cast<std::uint32_t>(x);
            row[3 * x + 0] = static_cast<std::uint8_t>(colour >> 16);
            row[3 * x + 1] = static_cast<std::uint8_t>(colour >> 8);
            row[3 * x + 2] = static_cast<std::uint8_t>(colour);
        }
        Quorvant::Scalar::BgrToLabRow(row.data(), reference.data(), kWidth);
        for (std::size_t v = 1; v < variants.size(); ++v) {
            variants[v].table->bgrToLabRow(row.data(), lab.data(), kWidth);
            if (std::memcmp(lab.data(), reference.data(), lab.size() * sizeof(float)) == 0)
                continue;
            for (std::size_t i = 0; i < lab.size(); ++i)
                if (Bits(lab[i]) != Bits(reference[i]) && differ[v]++ < 5)
                    ADD_FAILURE() << variants[v].name << ": colour (b, g, r) = (" << int(row[i / 3 * 3]) << ", "
                                  << int(row[i / 3 * 3 + 1]) << ", " << int(row[i / 3 * 3 + 2]) << ") channel " << i % 3
                                  << " gives " << std::hexfloat << lab[i] << ", the scalar row " << reference[i];
        }
    }
}

// A target whose lanes agree with the libm serves the way into Lab in its
// table; one whose lanes do not leaves the scalar row there.
TEST(VectorPow, KernelTableTakesTheVectorRowWhereTheLibmAgrees)
{
    const std::vector<Quorvant::KernelVariant> variants = Quorvant::KernelVariants();
    for (const PowRow& row : Quorvant::Simd::PowRows()) {
        const bool agrees = Quorvant::Simd::PowLanesMatchLibm(row.target);
        if (LibmIsTheReproducedOne()) {
            EXPECT_TRUE(agrees) << row.name;
        }
        for (const Quorvant::KernelVariant& variant : variants) {
            if (std::string(variant.name) == row.name) {
                EXPECT_EQ(variant.table->bgrToLabRow != &Quorvant::Scalar::BgrToLabRow, agrees) << row.name;
            }
        }
    }
}

} // namespace
