#include "filters/Filter1D.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "image/Image.h"
#include "platform/Diagnostics.h"
#include "platform/ParallelFor.h"

namespace Quorvant {

Filter1D::~Filter1D() { Release(); }

void Filter1D::Release()
{
    delete[] weights;
    weights = nullptr;
    width = 0;
}

void Filter1D::SetSigma(float sigma_)
{
    const float s = std::fabs(sigma_);
    sigma = s;
    const float reach = std::ceil(s * 2.45f);
    // n must leave 2n + 1 representable; NaN builds the one-tap kernel.
    if (reach >= 2147483647.0f)
        throw std::length_error("Filter1D::SetSigma: sigma too large for a kernel");
    const std::uint32_t n = reach > 0.0f ? static_cast<std::uint32_t>(reach) : 0u;
    const std::uint32_t taps = 2 * n + 1;

    Print("Filter1D::SetSigma: Sigma(%f) creates width=%2u filter:\n", static_cast<double>(s), taps);

    Release();
    weights = new float[taps];
    width = taps;

    weights[n] = 1.0f;
    float sum = 1.0f;
    if (n > 0) {
        const float c = -0.5f / (s * s);
        for (std::uint32_t j = 1; j <= n; ++j) {
            const float x = static_cast<float>(j);
            const float arg = x * (x * c);
            const float e = static_cast<float>(std::exp(static_cast<double>(arg)));
            weights[n - j] = e;
            weights[n + j] = e;
            sum = sum + 2.0f * e;
        }
    }
    const float r = 1.0f / sum;
    for (std::uint32_t k = 0; k < taps; ++k)
        weights[k] *= r;
}

namespace {

// Taps k in [kFirst, kEnd) whose source position p - n + k lies in 0..N-1.
struct TapRange {
    std::int64_t kFirst;
    std::int64_t kEnd;
};

inline TapRange UsedTaps(std::int64_t p, std::int64_t n, std::int64_t taps, std::int64_t N)
{
    return {std::max<std::int64_t>(0, n - p), std::min<std::int64_t>(taps, N - p + n)};
}

} // namespace

void Filter1D::Convolve(const Image& src, Image& dst, int direction) const
{
    const std::int64_t taps = width;
    const std::int64_t n = taps / 2;
    const float* w = weights;
    const std::uint32_t pixelStep = src.nChannels;

    if (direction == 0) {
        const std::int64_t N = dst.width;
        ParallelRows(dst.height, [&](std::int64_t y) {
            const float* in = src.FloatRow(static_cast<std::uint32_t>(y));
            float* out = dst.FloatRow(static_cast<std::uint32_t>(y));
            for (std::int64_t p = 0; p < N; ++p) {
                const TapRange used = UsedTaps(p, n, taps, N);
                const std::int64_t first = p - n;  // source position of tap 0
                float sum = 0.0f;
                if (used.kFirst == 0 && used.kEnd == taps) {
                    // Interior: the taps sum to 1, no division needed.
                    const float* line = in + first * pixelStep;
                    for (std::int64_t k = 0; k < taps; ++k)
                        sum += w[k] * line[k * pixelStep];
                    out[p] = sum;
                } else {
                    float wsum = 0.0f;
                    for (std::int64_t k = used.kFirst; k < used.kEnd; ++k) {
                        sum += w[k] * in[(first + k) * pixelStep];
                        wsum += w[k];
                    }
                    out[p] = sum / wsum;
                }
            }
        });
        return;
    }

    // Vertical: one destination row per work item, accumulated tap by tap so
    // that every thread reads and writes whole rows.
    const std::int64_t N = dst.height;
    const std::uint32_t cols = dst.width;
    auto row = [&](std::int64_t p) {
        const TapRange used = UsedTaps(p, n, taps, N);
        float* out = dst.FloatRow(static_cast<std::uint32_t>(p));
        for (std::uint32_t x = 0; x < cols; ++x)
            out[x] = 0.0f;
        float wsum = 0.0f;
        for (std::int64_t k = used.kFirst; k < used.kEnd; ++k) {
            const float* in = src.FloatRow(static_cast<std::uint32_t>(p - n + k));
            const float wk = w[k];
            for (std::uint32_t x = 0; x < cols; ++x)
                out[x] += wk * in[x * pixelStep];
            wsum += wk;
        }
        if (used.kFirst != 0 || used.kEnd != taps)
            for (std::uint32_t x = 0; x < cols; ++x)
                out[x] /= wsum;
    };
    // Top border, interior, bottom border. When the image is shorter than the
    // kernel there is no interior and every row takes the renormalised window.
    const std::int64_t topEnd = std::min(n, N);
    const std::int64_t bottomFirst = std::max(N - n, topEnd);
    ParallelRows(0, topEnd, row);
    ParallelRows(topEnd, bottomFirst, row);
    ParallelRows(bottomFirst, N, row);
}

} // namespace Quorvant
