#pragma once
// One-dimensional bilateral pass over a 3-channel Lab image: spatial weights
// from a Filter1D, range weights from the Lab distance to the centre pixel.
#include "kernels/Axis.h"

namespace Quorvant {

class Filter1D;
class Image;

// Schraudolph's approximation of e^x, for x <= 0.
float FastExp(float x);
// dst (src's shape, 3-channel float, a different buffer) = src filtered along
// axis with range sigma sigmaR. A range sigma of 0 (or NaN, or one too small
// for 1 / (2 sigmaR^2) to be finite) copies src.
void BilateralPass(const Filter1D& filter, Image& dst, const Image& src, float sigmaR, Axis axis);
// kept = a copy of src (as CopyImage(kept, src) makes it) and dst = that
// copy filtered as BilateralPass filters it, dst reshaped like kept first: in
// one sweep, each row copied while the pass has it at hand, so that src is
// read once. kept and dst must be other buffers than src.
void BilateralPassKeepingSource(const Filter1D& filter, Image& dst, Image& kept, const Image& src, float sigmaR,
                                Axis axis);

} // namespace Quorvant
