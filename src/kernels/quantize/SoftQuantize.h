#pragma once
// Soft quantization of the lightness of a Lab image into bands of width
// 100 / levels: every interior lightness is pulled towards the nearest band
// centre through a hyperbolic tangent whose sharpness grows with the local
// lightness gradient. The a and b channels and the border rows and columns
// pass through unchanged.
#include <cstdint>

namespace Quorvant {

class Image;

// dst must already have src's shape (3-channel float) and be a different
// buffer. The sharpness runs from lowSharpness in flat regions to
// highSharpness where the Sobel magnitude reaches sobel.
void SoftQuantize(Image& dst, const Image& src, std::uint32_t levels, float sobel, float lowSharpness,
                  float highSharpness);

} // namespace Quorvant
