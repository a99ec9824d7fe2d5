// The scalar warp field and warp rows: loops over the pixels of WarpPixel.h.
#include "kernels/ScalarKernels.h"
#include "kernels/warp/WarpPixel.h"

namespace Quorvant::Scalar {

void WarpMapRow(const float* a, const float* c, const float* b, float* w, std::size_t width)
{
    for (std::size_t x = 1; x + 1 < width; ++x)
        WarpMapPixel(a, c, b, w, x);
    WarpMapRowEnds(w, width);
}

void WarpRow(const float* field, float* out, std::size_t width, std::uint32_t y, const WarpSource& source,
             float strength)
{
    for (std::size_t x = 0; x < width; ++x)
        WarpPixel(field, out, x, y, source, strength);
}

} // namespace Quorvant::Scalar
