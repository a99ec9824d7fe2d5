#include "kernels/SoftThreshold.h"

#include <cmath>

#include "image/Image.h"
#include "platform/ParallelFor.h"

namespace Quorvant {

void SoftThreshold(Image& edges, const Image& center, const Image& surround, float scale, float zero,
                   float softness, float black, float white)
{
    const float m = 1.0f - scale;
    edges.ReshapeLike(center);

    const float zeroLevel = zero * m;
    const float sum = zero + softness; // rounded before zero is taken away again
    const float soft = sum - zero;
    // atanh(0.5) to six digits; a zero denominator gives an infinite slope.
    const float slope = static_cast<float>(0.549306 / static_cast<double>(m * soft));
    const float range = white - black;
    const float whiteOut = white * 100.0f;
    const std::uint32_t width = edges.width;

    ParallelRows(static_cast<std::int64_t>(edges.height), [&](std::int64_t y) {
        const auto row = static_cast<std::uint32_t>(y);
        const float* c = center.FloatRow(row);
        const float* u = surround.FloatRow(row);
        float* e = edges.FloatRow(row);
        for (std::uint32_t x = 0; x < width; ++x) {
            const float d = (c[x] - scale * u[x]) * 0.01f - zeroLevel;
            const float t = d * slope;
            // A NaN t (0 times an infinite slope) fails the test and comes out white.
            if (t <= 0.0f) {
                const float th = std::tanh(t);
                e[x] = (white + range * th) * 100.0f;
            } else {
                e[x] = whiteOut;
            }
        }
    });
}

} // namespace Quorvant
