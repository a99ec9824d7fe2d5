// The scalar Gaussian pass: one destination row per call.
#include "kernels/gaussian/GaussianSamples.h"
#include "kernels/ScalarKernels.h"
#include "kernels/StridedRows.h"

namespace Quorvant::Scalar {

void GaussianHorizontalRow(const float* in, std::size_t pixelStep, float* out, std::int64_t length, const float* taps,
                           std::int64_t n)
{
    const auto step = static_cast<std::int64_t>(pixelStep);
    const auto at = [&](std::int64_t i) { return in[i * step]; };
    for (std::int64_t p = 0; p < length; ++p)
        out[p] = GaussianSample(at, p, length, taps, n);
}

void GaussianVerticalRow(const float* src, std::ptrdiff_t srcStride, std::size_t pixelStep, std::int64_t rows,
                         std::int64_t row, float* out, std::size_t width, const float* taps, std::int64_t n)
{
    GaussianDownRow([&](std::int64_t i) { return SourceRow(src, srcStride, i); }, pixelStep, row, rows, taps, n, out,
                    width);
}

} // namespace Quorvant::Scalar
