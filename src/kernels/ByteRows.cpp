// The scalar rows of byte pictures: clipboard bitmaps, layouts handed over
// in memory, channel swaps, inversion and the palette index check.
#include <cstring>
#include <utility>

#include "kernels/ScalarKernels.h"

namespace Quorvant::Scalar {

void BitmapRow(const std::uint8_t* in, std::size_t channels, std::uint8_t* out, std::size_t width)
{
    if (channels == 4) {
        std::memcpy(out, in, 4 * width);
        return;
    }
    for (std::size_t x = 0; x < width; ++x) {
        if (channels == 3) {
            out[4 * x + 0] = in[3 * x + 0];
            out[4 * x + 1] = in[3 * x + 1];
            out[4 * x + 2] = in[3 * x + 2];
        } else {
            out[4 * x + 0] = out[4 * x + 1] = out[4 * x + 2] = in[x];
        }
        out[4 * x + 3] = 0;
    }
}

void ToBgrRow(const std::uint8_t* in, std::size_t channels, bool redFirst, std::uint8_t* out, std::size_t width)
{
    // Blue, green, red already: a copy.
    if (channels == 3 && !redFirst) {
        std::memcpy(out, in, 3 * width);
        return;
    }
    for (std::size_t x = 0; x < width; ++x, in += channels, out += 3) {
        if (channels == 1) {
            out[0] = out[1] = out[2] = in[0];
        } else {
            out[0] = in[redFirst ? 2 : 0];
            out[1] = in[1];
            out[2] = in[redFirst ? 0 : 2];
        }
    }
}

void SwapRedBlueRow(std::uint8_t* row, std::size_t width)
{
    for (std::size_t x = 0; x < width; ++x)
        std::swap(row[3 * x], row[3 * x + 2]);
}

std::size_t FirstByteNotBelow(const std::uint8_t* bytes, std::size_t count, unsigned limit)
{
    for (std::size_t i = 0; i < count; ++i)
        if (bytes[i] >= limit)
            return i;
    return count;
}

} // namespace Quorvant::Scalar
