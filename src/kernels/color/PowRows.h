#pragma once
// The vector power of the Lab conversion's cube root (PowLanes-inl.h) over
// arrays, one function per vector target, for the comparison with std::pow:
// at start-up on a sample (the vector conversion is used only where it
// agrees), in the tests on every float the conversion can raise and in
// bench/pow/PowExhaustive.cpp on every positive normal float.
#include <cstddef>
#include <vector>

namespace Quorvant::Simd {

// out[i] = pow(in[i], y) for i < count; in[i] positive normal floats.
using PowRowFunction = void (*)(const float* in, float y, float* out, std::size_t count);

struct PowRow {
    const char* name;   // the target's, as the kernel variants are named
    std::size_t target; // its index, as in SimdTables.h
    PowRowFunction row;
};

// One per vector target this build holds and the processor runs, best first.
std::vector<PowRow> PowRows();

// Whether the lanes of target (an index as in SimdTables.h) give the bits of
// std::pow(float, float) of this process for the cube root of the Lab
// conversion on a sample of its inputs; false when the build holds no code
// for target.
bool PowLanesMatchLibm(std::size_t target);

} // namespace Quorvant::Simd
