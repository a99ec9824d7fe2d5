#pragma once
// The vector kernels, compiled once for every instruction set Highway
// targets (AVX-512, AVX2, SSE4 and a portable 128-bit emulation on x86-64).
// Each file of this folder fills the table entries it accelerates; the
// kernel table (KernelTable.cpp) builds one table per target the processor
// runs and picks the best.
//
// A target is named by its index in Highway's dispatch tables: 1 is the best
// instruction set, larger indices are older ones, the last is the portable
// fallback. Every vector kernel gives its scalar kernel's results bit for
// bit: the same operations in the same order, no fused multiply-add.
#include <cstddef>
#include <vector>

#include "kernels/KernelTable.h"

// Defines bool exported(KernelTable& table, std::size_t target), the form
// the kernel table calls, from a file's per-target fill function perTarget
// (named in HWY_EXPORT before it): that target's fill run on table, false
// where this build holds no code for the target.
#define QUORVANT_SIMD_FILL_ROWS(exported, perTarget)                                                                   \
    bool exported(KernelTable& table, std::size_t target)                                                              \
    {                                                                                                                  \
        const auto fill = HWY_DISPATCH_TABLE(perTarget)[target];                                                       \
        return fill != nullptr && fill(table);                                                                         \
    }

namespace Quorvant::Simd {

// A vector target by its dispatch index, with Highway's name for it.
struct VectorTarget {
    const char* name;
    std::size_t index;
};

// The targets this build may hold code for that the processor runs, best
// first, the portable fallback last.
std::vector<VectorTarget> RunnableTargets();

// Each returns false, leaving table as it is, when this build holds no code
// for that target.
bool FillBilateralRows(KernelTable& table, std::size_t target);
bool FillGaussianRows(KernelTable& table, std::size_t target);
bool FillColorRows(KernelTable& table, std::size_t target);
bool FillWarpRows(KernelTable& table, std::size_t target);
bool FillMergeRows(KernelTable& table, std::size_t target);
// Only where the lane tanh gives this libm's std::tanh bits (TanhRows.h).
bool FillQuantizeRows(KernelTable& table, std::size_t target);

// g[i] = the bilateral range weight of x[i] (x < -20 ? 0 : FastExpInline(x))
// as that target's bilateral kernels compute it; false when it has none.
bool BilateralRangeWeights(const float* x, float* g, std::size_t count, std::size_t target);
bool FillGaussianPairRows(KernelTable& table, std::size_t target);

} // namespace Quorvant::Simd
