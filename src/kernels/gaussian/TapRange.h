#pragma once
// Which taps of a 2n + 1 tap window lie inside a line: the window is cut off
// where it would leave the line, by the Gaussian and the bilateral passes alike.
#include <algorithm>
#include <cstdint>

namespace Quorvant {

// Taps k in [kFirst, kEnd) whose source position p - n + k lies in 0 .. N - 1.
struct TapRange {
    std::int64_t kFirst;
    std::int64_t kEnd;
};

inline TapRange UsedTaps(std::int64_t p, std::int64_t n, std::int64_t N)
{
    return {std::max<std::int64_t>(0, n - p), std::min<std::int64_t>(2 * n + 1, N - p + n)};
}

} // namespace Quorvant
