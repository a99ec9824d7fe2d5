// The vector tanh of the soft quantization and soft threshold kernels gives
// std::tanh's bits in every target: here on a dense sample of the float bit
// patterns (bench/tanh/TanhExhaustive.cpp checks all of them), and the
// kernel table takes the vector kernels exactly where the libm agrees.
#include <gnu/libc-version.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernels/KernelTable.h"
#include "kernels/ScalarKernels.h"
#include "kernels/quantize/TanhRows.h"

namespace {

using Quorvant::Simd::TanhRow;

// The libm whose tanhf the lanes reproduce; elsewhere they may not agree,
// and then the kernel table keeps the scalar kernels.
bool LibmIsTheReproducedOne() { return std::string(gnu_get_libc_version()) == "2.36"; }

float FromBits(std::uint32_t b)
{
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

std::uint32_t Bits(float f)
{
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// The step through the patterns where tanh is neither x nor +-1: a constant
// of the polynomial or the reduction one unit in the last place off changes
// a few hundred results there, and every 61st pattern catches a few of them.
// The unoptimised sanitizer build, which looks for other faults, takes a
// wider one.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint32_t kInteriorStride = 1021;
#else
constexpr std::uint32_t kInteriorStride = 61;
#endif

// Every 4093rd pattern (some 2000 in every exponent, mantissas of every
// kind), every kInteriorStride-th from 2^-13 to 9.1, every pattern within
// 4096 of the boundaries of tanhf's branches and of those of expm1f that
// tanhf reaches, within 256 of every point where expm1f's reduction step k
// changes, both signs: denormals, NaN payloads (signalling and quiet) and
// infinities included.
std::vector<float> DenseSample()
{
    std::vector<std::uint32_t> positive;
    for (std::uint32_t b = 0; b < 0x80000000u - 4093u; b += 4093u)
        positive.push_back(b);
    for (std::uint32_t b = 0x39000000u; b < 0x4111999au; b += kInteriorStride)
        positive.push_back(b);
    const auto window = [&](std::uint32_t centre, std::uint32_t reach) {
        const std::uint32_t from = centre > reach ? centre - reach : 0;
        const std::uint32_t to = centre < 0x7fffffffu - reach ? centre + reach : 0x7fffffffu;
        for (std::uint32_t b = from; b <= to; ++b)
            positive.push_back(b);
    };
    // Zero and denormals, the smallest normal, tanh's x (1 + x) below 2^-55,
    // expm1's x below 2^-25 (|x| = 2^-26), its reduction from ln2 / 2 and
    // 1.5 ln2 on (|x| = ln2 / 4, 0.75 ln2), tanh's two formulas at 1, its
    // constant from 22, infinity, the NaNs.
    for (std::uint32_t b : {0x00000000u, 0x00800000u, 0x24000000u, 0x32800000u, 0x3e317218u, 0x3f051592u, 0x3f800000u,
                            0x41b00000u, 0x7f800000u, 0x7fc00000u, 0x7fffffffu})
        window(b, 4096);
    // expm1(-2|x|) with k from -2 to -3 at |x| = 1.25 ln2; expm1(2|x|) with
    // k changing at |x| = (k - 0.5) ln2 / 2, k from 3 to 63 (22 to 23 and
    // 56 to 57 change the formula).
    window(Bits(1.25f * 0.69314718f), 256);
    for (int k = 3; k <= 63; ++k)
        window(Bits((static_cast<float>(k) - 0.5f) * 0.34657359f), 256);
    std::vector<float> sample;
    sample.reserve(2 * positive.size());
    for (std::uint32_t b : positive) {
        sample.push_back(FromBits(b));
        sample.push_back(FromBits(b | 0x80000000u));
    }
    return sample;
}

TEST(VectorTanh, GivesStdTanhBitsOnADenseSampleInEveryTarget)
{
    const std::vector<TanhRow> rows = Quorvant::Simd::TanhRows();
    if (rows.empty())
        GTEST_SKIP() << "no vector target runs on this processor";
    const std::vector<float> in = DenseSample();
    std::vector<float> libm(in.size()), lanes(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        libm[i] = std::tanh(in[i]);
    for (const TanhRow& row : rows) {
        if (!LibmIsTheReproducedOne() && !Quorvant::Simd::TanhLanesMatchLibm(row.target)) {
            std::printf("%s: this libm's tanhf (glibc %s) is not the one the lanes reproduce; the kernels do not use "
                        "them\n",
                        row.name, gnu_get_libc_version());
            continue;
        }
        row.row(in.data(), lanes.data(), in.size());
        int shown = 0;
        std::size_t differ = 0;
        for (std::size_t i = 0; i < in.size(); ++i) {
            if (Bits(lanes[i]) == Bits(libm[i]))
                continue;
            ++differ;
            if (shown++ < 5)
                ADD_FAILURE() << row.name << ": x = " << std::hex << Bits(in[i]) << " gives " << Bits(lanes[i])
                              << ", std::tanh " << Bits(libm[i]);
        }
        EXPECT_EQ(differ, 0u) << row.name << " on " << in.size() << " inputs";
    }
}

// A target whose lanes agree with the libm serves both kernels in its table;
// one whose lanes do not leaves the scalar ones there.
TEST(VectorTanh, KernelTableTakesTheVectorKernelsWhereTheLibmAgrees)
{
    const std::vector<Quorvant::KernelVariant> variants = Quorvant::KernelVariants();
    for (const TanhRow& row : Quorvant::Simd::TanhRows()) {
        const bool agrees = Quorvant::Simd::TanhLanesMatchLibm(row.target);
        if (LibmIsTheReproducedOne()) {
            EXPECT_TRUE(agrees) << row.name;
        }
        for (const Quorvant::KernelVariant& variant : variants) {
            if (std::string(variant.name) != row.name)
                continue;
            EXPECT_EQ(variant.table->softQuantizeRow != &Quorvant::Scalar::SoftQuantizeRow, agrees) << row.name;
            EXPECT_EQ(variant.table->softThresholdRow != &Quorvant::Scalar::SoftThresholdRow, agrees) << row.name;
        }
    }
}

} // namespace
