#pragma once
// The printed tables of one picture: times and ratios to the OpenCV recipe per
// thread count, parallel efficiency, the goals beside the figures, and the
// full wave's stages on one thread.
#include <cstdio>

#include "SpeedRun.h"

namespace QuorvantSpeed {

// Prints the tables of result; the goals are judged at the last thread
// count, which is allCores in the default plan.
void PrintResult(const SizeResult& result, int allCores, std::FILE* out);

} // namespace QuorvantSpeed
