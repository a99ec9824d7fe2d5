// The scalar rows of byte pictures: clipboard bitmaps, layouts handed over
// in memory, channel swaps, inversion and the palette index check.
#include <cstring>

#include "kernels/color/SampleRows.h"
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
    SampleRows::ToBgr(in, channels, redFirst, out, width);
}

void SwapRedBlueRow(std::uint8_t* row, std::size_t width) { SampleRows::SwapRedBlue(row, width); }

std::size_t FirstByteNotBelow(const std::uint8_t* bytes, std::size_t count, unsigned limit)
{
    for (std::size_t i = 0; i < count; ++i)
        if (bytes[i] >= limit)
            return i;
    return count;
}

} // namespace Quorvant::Scalar
