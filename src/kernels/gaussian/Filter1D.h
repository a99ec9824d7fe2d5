#pragma once
// A sampled, normalised 1-D Gaussian of 2*ceil(2.45*sigma)+1 taps, applied
// along the rows or the columns of channel 0 of an image.
#include <cstdint>
#include <vector>

#include "kernels/Axis.h"

namespace Quorvant {

class Image;

class Filter1D {
public:
    // The kept taps: the whole kernel when its half-width is at most
    // kKeptReach, otherwise the 2 * kKeptReach + 1 taps around its centre.
    float* weights = nullptr; // width taps, centre at width / 2
    std::uint32_t width = 0;
    float sigma = 0.0f;
    // Half-width n of the whole kernel of 2n + 1 taps (saturated at the
    // largest 64-bit value for an infinite sigma).
    std::uint64_t reach = 0;

    static constexpr std::uint32_t kKeptReach = 4096;

    // The taps a line of `length` samples uses: 2n + 1 taps with the centre
    // at index n. Taps farther than the line is long can never touch it, so
    // n is the kernel's half-width cut to the length; every tap keeps its
    // weight in the whole, normalised kernel, so results are those of the
    // whole kernel. Points into the kept taps, or into scratch when a long
    // line needs more of a wide kernel than is kept.
    struct Taps {
        const float* weights;
        std::int64_t n;
    };
    Taps TapsFor(std::uint64_t length, std::vector<float>& scratch) const;

    Filter1D() = default;
    ~Filter1D();
    Filter1D(const Filter1D&) = delete;
    Filter1D& operator=(const Filter1D&) = delete;

    // Builds the taps for |sigma| and prints the filter line with the whole
    // kernel's width. A NaN sigma gives the one-tap kernel. Any sigma, an
    // infinite one included, keeps at most 2 * kKeptReach + 1 taps.
    void SetSigma(float sigma);
    // SetSigma in two steps, for a caller that prints the line after the
    // work: Prepare builds the taps without printing (the same |sigma| again
    // keeps the taps built), PrintLine prints the line SetSigma prints.
    void Prepare(float sigma);
    void PrintLine() const;
    // dst (1-channel float, src's size) = channel 0 of src convolved along
    // axis, with the window cut off and renormalised at the borders.
    void Convolve(const Image& src, Image& dst, Axis axis) const;
    // Frees the taps.
    void Release();

private:
    // Tap j from the centre of the whole kernel, normalised.
    float Tap(std::uint64_t j) const;
    // The unnormalised tap j: exp(-j^2 / (2 sigma^2)) in single precision.
    float RawTap(std::uint64_t j) const;

    float halfWidth_ = 0.0f;   // n of the whole kernel, as a float (infinite for an infinite sigma)
    float coefficient_ = 0.0f; // -1 / (2 sigma^2)
    float scale_ = 1.0f;       // 1 / the sum of all unnormalised taps
};

} // namespace Quorvant
