#pragma once
// The rows that 8-bit and 16-bit pictures share, for either sample type:
// the layouts handed over in memory to blue, green, red, the exchange of
// red and blue, and the conversions to and from Lab by LabPixel.h.
#include <cstddef>
#include <cstring>
#include <utility>

#include "kernels/color/LabPixel.h"

namespace Quorvant::SampleRows {

// Pixels of channels samples (1: grey, 3, or 4 with alpha last) to blue,
// green, red; redFirst for red in the first sample.
template <typename Sample>
inline void ToBgr(const Sample* in, std::size_t channels, bool redFirst, Sample* out, std::size_t width)
{
    // Blue, green, red already: a copy.
    if (channels == 3 && !redFirst) {
        std::memcpy(out, in, 3 * width * sizeof(Sample));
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

template <typename Sample>
inline void SwapRedBlue(Sample* row, std::size_t width)
{
    for (std::size_t x = 0; x < width; ++x)
        std::swap(row[3 * x], row[3 * x + 2]);
}

// Blue, green, red samples times toUnit (1 / the largest sample) to Lab.
template <typename Sample>
inline void BgrToLab(const Sample* in, float* out, std::size_t width, float toUnit)
{
    for (std::size_t x = 0; x < width; ++x)
        LabPixel::FromBgr(in[3 * x + 0] * toUnit, in[3 * x + 1] * toUnit, in[3 * x + 2] * toUnit, out + 3 * x);
}

// Lab to blue, green, red samples of 0 .. top.
template <typename Sample>
inline void LabToBgr(const float* in, Sample* out, std::size_t width, float top)
{
    for (std::size_t x = 0; x < width; ++x) {
        float bgr[3];
        LabPixel::ToBgr(in + 3 * x, bgr);
        for (int c = 0; c < 3; ++c)
            out[3 * x + c] = LabPixel::AbsToSample<Sample>(bgr[c], top);
    }
}

} // namespace Quorvant::SampleRows
