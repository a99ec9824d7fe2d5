#pragma once
// How big a picture the engine agrees to load: a pixel limit the host may
// change, and the memory the machine can give.
#include <cstdint>

namespace Quorvant {

// The pixel limit until the host sets another one.
constexpr std::uint64_t kDefaultPixelLimit = 100'000'000;
// The highest limit a host may set: above it DevIL's 32-bit size arithmetic
// (up to 8 bytes a pixel while decoding) could wrap.
constexpr std::uint64_t kHighestPixelLimit = 1ull << 28;
// What the engine holds per pixel once a picture runs through every stage.
constexpr std::uint64_t kEngineBytesPerPixel = 126;

// The limit in force for the current engine (io/FileState.h).
std::uint64_t PixelLimit();
// Sets the limit; 0 restores the default. False, with the limit unchanged,
// above kHighestPixelLimit.
bool SetPixelLimit(std::uint64_t pixels);

// Bytes the process can still allocate without being killed: MemAvailable
// from /proc/meminfo, lowered to the room left in the process's memory cgroup
// when it has a limit. UINT64_MAX when neither can be read.
std::uint64_t AvailableMemory();

} // namespace Quorvant
