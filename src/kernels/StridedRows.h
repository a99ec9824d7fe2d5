#pragma once
// Row y of a picture of float rows stride bytes apart (the stride may be
// negative), from a pointer to its first row.
#include <cstddef>
#include <cstdint>

namespace Quorvant {

inline const float* SourceRow(const float* first, std::ptrdiff_t stride, std::int64_t y)
{
    return reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(first) +
                                          static_cast<std::ptrdiff_t>(y) * stride);
}

inline float* DestinationRow(float* first, std::ptrdiff_t stride, std::int64_t y)
{
    return reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(first) + static_cast<std::ptrdiff_t>(y) * stride);
}

} // namespace Quorvant
