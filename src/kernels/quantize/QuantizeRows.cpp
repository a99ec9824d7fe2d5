// The scalar soft quantization and soft threshold rows.
#include <cmath>

#include "kernels/ScalarKernels.h"

namespace Quorvant::Scalar {

void SoftQuantizeRow(const float* a, const float* c, const float* b, float* d, std::size_t width,
                     const QuantizeBands& q)
{
    if (width == 0)
        return;
    d[0] = c[0];
    d[1] = c[1];
    d[2] = c[2];
    for (std::size_t x = 1; x + 1 < width; ++x) {
        const std::size_t i = 3 * x;
        const std::size_t l = i - 3; // left neighbour's L
        const std::size_t r = i + 3; // right neighbour's L
        d[i + 1] = c[i + 1];
        d[i + 2] = c[i + 2];

        const float gx = (a[r] - a[l]) + 2.0f * (c[r] - c[l]) + (b[r] - b[l]);
        const float gy = (b[l] - a[l]) + 2.0f * (b[i] - a[i]) + (b[r] - a[r]);
        float g = std::sqrt(gx * gx + gy * gy);
        if (q.sobel < g)
            g = q.sobel;
        const float sharp = q.useGradient ? q.low + q.sharpRange * g / q.sobel : q.low;

        const float lightness = c[i];
        const float k = std::floor(lightness / q.band + 0.5f);
        float centre = k * q.band;
        if (q.top <= static_cast<double>(centre))
            centre = static_cast<float>(q.top);
        d[i] = centre + q.half * std::tanh(sharp * (lightness - centre) / q.half);
    }
    if (width > 1) {
        const std::size_t last = 3 * (width - 1);
        d[last] = c[last];
        d[last + 1] = c[last + 1];
        d[last + 2] = c[last + 2];
    }
}

void SoftThresholdRow(const float* c, const float* u, float* e, std::size_t width, const ThresholdCurve& curve)
{
    for (std::size_t x = 0; x < width; ++x) {
        const float d = (c[x] - curve.scale * u[x]) * 0.01f - curve.zeroLevel;
        const float t = d * curve.slope;
        // A NaN t (0 times an infinite slope) fails the test and comes out white.
        if (t <= 0.0f) {
            const float th = std::tanh(t);
            e[x] = (curve.white + curve.range * th) * 100.0f;
        } else {
            e[x] = curve.whiteOut;
        }
    }
}

} // namespace Quorvant::Scalar
