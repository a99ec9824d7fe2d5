#pragma once
// The kernel table's variants side by side: each pass of the default look
// over a whole picture on one thread, scalar against every vector table the
// processor runs, as times and as speed-ups over the scalar kernels.
#include <cstdint>
#include <cstdio>

namespace QuorvantSpeed {

void PrintKernelPasses(std::uint32_t width, std::uint32_t height, int repetitions, std::FILE* out);

} // namespace QuorvantSpeed
