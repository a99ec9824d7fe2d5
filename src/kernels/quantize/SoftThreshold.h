#pragma once
// The soft threshold behind the edge image: centre minus scaled surround,
// measured from a zero level and passed through a hyperbolic tangent that
// is white above the zero level and falls towards black below it.
namespace Quorvant {

class Image;

// edges takes center's shape and colour tag; every sample becomes
//   D = (c - scale*u) * 0.01 - zero*(1 - scale),  t = D * q,
//   q = atanh(0.5) / ((1 - scale) * softness),
//   100 * (white + (white - black) * tanh(t)) for t <= 0, 100 * white otherwise.
// An undefined t (infinite slope times a zero response) gives 100 * white,
// the value both sides of the threshold meet at.
void SoftThreshold(Image& edges, const Image& center, const Image& surround, float scale, float zero, float softness,
                   float black, float white);

} // namespace Quorvant
