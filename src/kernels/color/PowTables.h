#pragma once
// The constants of this platform's powf (glibc 2.36 on x86-64): a base-2
// logarithm from a 16-entry table and a degree-5 polynomial, an exponential
// of base 2 from a 32-entry table and a degree-3 polynomial, all in double.
// PowLanes-inl.h evaluates them in vector lanes; the tables are read by
// gathers, hence arrays in memory rather than per-target constants.
#include <cstdint>

namespace Quorvant::Simd::PowTables {

// The logarithm's reduction: x = 2^k z with z in [0x3f330000, 2 * that)
// as a float, split into 16 intervals by the bits below the exponent; per
// interval 1/c and log2(c) for a c near its centre.
constexpr std::uint32_t kLogOffset = 0x3f330000u;
alignas(64) inline constexpr double kInverseCentre[16] = {
    0x1.661ec79f8f3bep+0, 0x1.571ed4aaf883dp+0, 0x1.49539f0f010bp+0,  0x1.3c995b0b80385p+0, 0x1.30d190c8864a5p+0,
    0x1.25e227b0b8eap+0,  0x1.1bb4a4a1a343fp+0, 0x1.12358f08ae5bap+0, 0x1.0953f419900a7p+0, 0x1p+0,
    0x1.e608cfd9a47acp-1, 0x1.ca4b31f026aap-1,  0x1.b2036576afce6p-1, 0x1.9c2d163a1aa2dp-1, 0x1.886e6037841edp-1,
    0x1.767dcf5534862p-1,
};
alignas(64) inline constexpr double kLog2Centre[16] = {
    -0x1.efec65b963019p-2, -0x1.b0b6832d4fca4p-2, -0x1.7418b0a1fb77bp-2, -0x1.39de91a6dcf7bp-2, -0x1.01d9bf3f2b631p-2,
    -0x1.97c1d1b3b7afp-3,  -0x1.2f9e393af3c9fp-3, -0x1.960cbbf788d5cp-4, -0x1.a6f9db6475fcep-5, 0x0p+0,
    0x1.338ca9f24f53dp-4,  0x1.476a9543891bap-3,  0x1.e840b4ac4e4d2p-3,  0x1.40645f0c6651cp-2,  0x1.88e9c2c1b9ff8p-2,
    0x1.ce0a44eb17bccp-2,
};
// log2(1 + r) ~ ((kLog[0] r + kLog[1]) r^4 + (kLog[2] r + kLog[3]) r^2 + kLog[4] r.
inline constexpr double kLog[5] = {
    0x1.27616c9496e0bp-2, -0x1.71969a075c67ap-2, 0x1.ec70a6ca7baddp-2, -0x1.7154748bef6c8p-1, 0x1.71547652ab82bp0,
};

// The exponential's reduction: x = k/32 + r; entry i holds the bits of
// 2^(i/32) less i << 47, so that adding k << 47 gives 2^(k/32).
alignas(64) inline constexpr std::uint64_t kExp2Bits[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51, 0x3fef72b83c7d517b,
    0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1, 0x3fef06fe0a31b715, 0x3feef1a7373aa9cb,
    0x3feedea64c123422, 0x3feece086061892d, 0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429,
    0x3feea47eb03a5585, 0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d, 0x3feee89f995ad3ad,
    0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069, 0x3fef5818dcfba487, 0x3fef7c97337b9b5f,
    0x3fefa4afa2a490da, 0x3fefd0765b6e4540,
};
// 1.5 * 2^47: adding it rounds x to a multiple of 1/32 and leaves 32 k in
// the low bits.
constexpr double kExp2Shift = 0x1.8p+52 / 32;
// 2^r ~ (kExp2[0] r + kExp2[1]) r^2 + (kExp2[2] r + 1).
inline constexpr double kExp2[3] = {0x1.c6af84b912394p-5, 0x1.ebfce50fac4f3p-3, 0x1.62e42ff0c52d6p-1};

} // namespace Quorvant::Simd::PowTables
