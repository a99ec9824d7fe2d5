#include "kernels/BilateralPass.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "image/Image.h"
#include "kernels/BytePictures.h"
#include "kernels/FastExp.h"
#include "kernels/Filter1D.h"
#include "kernels/KernelTable.h"
#include "platform/ParallelFor.h"

namespace Quorvant {

float FastExp(float x) { return FastExpInline(x); }

void BilateralPass(const Filter1D& filter, Image& dst, const Image& src, float sigmaR, Axis axis)
{
    // c = -1 / (2 sigmaR^2). A range sigma of 0 (or one so small that c is not
    // finite) gives every other colour weight 0 and leaves the centre's own
    // weight undefined; its limit is the source itself.
    const float denom = (sigmaR + sigmaR) * sigmaR;
    if (!(denom > 0.0f) || !std::isfinite(-1.0f / denom)) {
        CopyRows(src.data, src.stride, dst.data, dst.stride, std::size_t{12} * src.width, src.height, false);
        return;
    }
    const float c = -1.0f / denom;

    // Only the taps that can reach into a line are used; they have the
    // weights of the whole kernel (see Filter1D::TapsFor).
    std::vector<float> scratch;
    const Filter1D::Taps kernel = filter.TapsFor(axis == Axis::Horizontal ? dst.width : dst.height, scratch);
    const std::int64_t n = kernel.n;
    const float* w = kernel.weights;
    const KernelTable& k = Kernels();

    if (axis == Axis::Horizontal) {
        const std::int64_t N = dst.width;
        ParallelRows(dst.height, [&](std::int64_t y) {
            const auto row = static_cast<std::uint32_t>(y);
            k.bilateralHorizontalRow(src.FloatRow(row), dst.FloatRow(row), N, w, n, c);
        });
        return;
    }

    const std::int64_t N = dst.height;
    const float* first = src.FloatRow(0);
    ParallelRows(N, [&](std::int64_t p) {
        k.bilateralVerticalRow(first, src.stride, N, p, dst.FloatRow(static_cast<std::uint32_t>(p)), dst.width, w, n,
                               c);
    });
}

} // namespace Quorvant
