#pragma once
// Schraudolph's approximation of e^x for the bilateral range weights.
#include <cstdint>
#include <cstring>

namespace Quorvant {

// The upper 32 bits of a double set to round(x * 2^20 / ln 2 + 1023 * 2^20 - 60801),
// the lower 32 bits zero: the exponent field does the exponentiation.
inline float FastExpInline(float x)
{
    double t = 1512775.3951951857 * static_cast<double>(x) + 1072632447.0;
    // Keep the conversion below defined for any x (NaN included).
    if (!(t > -2147483648.0))
        t = -2147483648.0;
    if (!(t < 2147483647.0))
        t = 2147483647.0;
    // Adding and removing 1.5 * 2^52 rounds to the nearest integer, ties to
    // even, without a library call: the sum has no fraction bits left.
    constexpr double kRoundingShift = 6755399441055744.0;
    const double rounded = (t + kRoundingShift) - kRoundingShift;
    const auto upper = static_cast<std::uint32_t>(static_cast<std::int32_t>(rounded));
    const std::uint64_t bits = static_cast<std::uint64_t>(upper) << 32;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return static_cast<float>(d);
}

// Range weights below e^-20 are taken as exactly 0.
constexpr float kRangeCutOff = -20.0f;

} // namespace Quorvant
