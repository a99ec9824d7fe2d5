#include "kernels/SoftQuantize.h"

#include <cmath>
#include <cstring>

#include "image/Image.h"
#include "platform/ParallelFor.h"

namespace Quorvant {

void SoftQuantize(Image& dst, const Image& src, std::uint32_t levels, float sobel, float lowSharpness,
                  float highSharpness)
{
    const std::uint32_t width = src.width;
    const std::uint32_t height = src.height;
    if (width == 0 || height == 0)
        return;

    const float band = 1.0f / (static_cast<float>(levels) * 0.01f);
    const float half = 0.5f * band;
    const float sharpRange = highSharpness - lowSharpness;
    const double top = static_cast<double>(levels) * static_cast<double>(band);
    const bool useGradient = sobel > 1e-6f;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3 * sizeof(float);

    std::memcpy(dst.Row(0), src.Row(0), rowBytes);

    ParallelRows(1, static_cast<std::int64_t>(height) - 1, [&](std::int64_t yy) {
        const auto y = static_cast<std::uint32_t>(yy);
        const float* a = src.FloatRow(y - 1);
        const float* c = src.FloatRow(y);
        const float* b = src.FloatRow(y + 1);
        float* d = dst.FloatRow(y);

        d[0] = c[0];
        d[1] = c[1];
        d[2] = c[2];
        for (std::uint32_t x = 1; x + 1 < width; ++x) {
            const std::size_t i = 3 * static_cast<std::size_t>(x);
            const std::size_t l = i - 3; // left neighbour's L
            const std::size_t r = i + 3; // right neighbour's L
            d[i + 1] = c[i + 1];
            d[i + 2] = c[i + 2];

            const float gx = (a[r] - a[l]) + 2.0f * (c[r] - c[l]) + (b[r] - b[l]);
            const float gy = (b[l] - a[l]) + 2.0f * (b[i] - a[i]) + (b[r] - a[r]);
            float g = std::sqrt(gx * gx + gy * gy);
            if (sobel < g)
                g = sobel;
            const float sharp = useGradient ? lowSharpness + sharpRange * g / sobel : lowSharpness;

            const float lightness = c[i];
            const float k = std::floor(lightness / band + 0.5f);
            float centre = k * band;
            if (top <= static_cast<double>(centre))
                centre = static_cast<float>(top);
            d[i] = centre + half * std::tanh(sharp * (lightness - centre) / half);
        }
        if (width > 1) {
            const std::size_t last = 3 * static_cast<std::size_t>(width - 1);
            d[last] = c[last];
            d[last + 1] = c[last + 1];
            d[last + 2] = c[last + 2];
        }
    });

    if (height > 1)
        std::memcpy(dst.Row(height - 1), src.Row(height - 1), rowBytes);
}

} // namespace Quorvant
