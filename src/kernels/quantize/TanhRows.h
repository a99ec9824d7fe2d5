#pragma once
// The vector tanh of the soft quantization and soft threshold kernels
// (TanhLanes-inl.h) over arrays, one function per vector target, for the
// comparison with std::tanh: at start-up on a sample (the kernels are used
// only where it agrees), in the tests on a dense sample and in
// bench/tanh/TanhExhaustive.cpp on every float.
#include <cstddef>
#include <vector>

namespace Quorvant::Simd {

// out[i] = tanh(in[i]) for i < count.
using TanhRowFunction = void (*)(const float* in, float* out, std::size_t count);

struct TanhRow {
    const char* name;   // the target's, as the kernel variants are named
    std::size_t target; // its index, as in SimdTables.h
    TanhRowFunction row;
};

// One per vector target this build holds and the processor runs, best first.
std::vector<TanhRow> TanhRows();

// Whether the lanes of target (an index as in SimdTables.h) give the bits of
// std::tanh(float) of this process on a sample of every branch and both
// signs; false when the build holds no code for target.
bool TanhLanesMatchLibm(std::size_t target);

} // namespace Quorvant::Simd
