#pragma once
// A sampled, normalised 1-D Gaussian of 2*ceil(2.45*sigma)+1 taps, applied
// along rows (direction 0) or columns (direction 1) of channel 0 of an image.
#include <cstdint>

namespace Quorvant {

class Image;

class Filter1D {
public:
    float* weights = nullptr;  // width taps, centre at width / 2
    std::uint32_t width = 0;
    float sigma = 0.0f;

    Filter1D() = default;
    ~Filter1D();
    Filter1D(const Filter1D&) = delete;
    Filter1D& operator=(const Filter1D&) = delete;

    // Builds the taps for |sigma| and prints the filter line. A NaN sigma gives
    // the one-tap kernel; a sigma whose kernel could not be counted in 32 bits
    // throws std::length_error before anything is printed.
    void SetSigma(float sigma);
    // dst (1-channel float, src's size) = channel 0 of src convolved along
    // direction, with the window cut off and renormalised at the borders.
    void Convolve(const Image& src, Image& dst, int direction) const;
    // Frees the taps.
    void Release();
};

} // namespace Quorvant
