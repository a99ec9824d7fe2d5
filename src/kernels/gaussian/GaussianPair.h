#pragma once
// The two blurs of the edge stages in one sweep over the picture: channel 0
// of a picture blurred by a centre and by a surround Gaussian, through the
// kernel table's gaussianPairTile on the worker threads.
#include <vector>

namespace Quorvant {

class Filter1D;
class Image;

// centre and surround (1-channel floats of src's size) become channel 0 of
// src blurred by centreFilter and by surroundFilter: the results of
// Filter1D::Convolve along the rows and then along the columns, bit for bit.
// scratch is kept by the caller from call to call, so that a repeated blur
// of the same shape allocates nothing.
void BlurCentreSurround(const Image& src, const Filter1D& centreFilter, const Filter1D& surroundFilter, Image& centre,
                        Image& surround, std::vector<float>& scratch);

} // namespace Quorvant
