#pragma once
// Plain per-sample loops written straight from the kernel definitions, used as
// oracles for the filter tests.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <ostream>

#include "image/Image.h"
#include "kernels/Axis.h"
#include "kernels/bilateral/BilateralPass.h"
#include "kernels/gaussian/Filter1D.h"
#include "ImageBuilders.h"
#include "TestSupport.h"

namespace Quorvant {
// For test messages.
inline std::ostream& operator<<(std::ostream& out, Axis axis)
{
    return out << (axis == Axis::Horizontal ? "horizontal" : "vertical");
}
} // namespace Quorvant

namespace QuorvantTest {

constexpr Quorvant::Axis kBothAxes[] = {Quorvant::Axis::Horizontal, Quorvant::Axis::Vertical};

// Sets a filter's sigma with its printed line captured, so the test log stays readable.
inline void Build(Quorvant::Filter1D& f, float sigma)
{
    CaptureOutput quiet;
    f.SetSigma(sigma);
}

// Sample p of line `line` along direction, channel c.
inline float LineSample(const Quorvant::Image& img, Quorvant::Axis direction, std::int64_t line, std::int64_t p, int c)
{
    return direction == Quorvant::Axis::Horizontal
               ? At(img, static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(line), c)
               : At(img, static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(p), c);
}

// Gaussian convolution of channel 0, in double precision, renormalising the
// window wherever it is cut off.
inline std::vector<double> ReferenceConvolve(const Quorvant::Filter1D& f, const Quorvant::Image& src,
                                             Quorvant::Axis direction)
{
    const std::int64_t N = direction == Quorvant::Axis::Horizontal ? src.width : src.height;
    const std::int64_t lines = direction == Quorvant::Axis::Horizontal ? src.height : src.width;
    const std::int64_t n = f.width / 2;
    std::vector<double> out(static_cast<std::size_t>(src.width) * src.height);
    for (std::int64_t line = 0; line < lines; ++line)
        for (std::int64_t p = 0; p < N; ++p) {
            double sum = 0.0, wsum = 0.0;
            for (std::int64_t k = 0; k < f.width; ++k) {
                const std::int64_t q = p - n + k;
                if (q < 0 || q >= N)
                    continue;
                sum += double{f.weights[k]} * LineSample(src, direction, line, q, 0);
                wsum += f.weights[k];
            }
            const std::int64_t x = direction == Quorvant::Axis::Horizontal ? p : line,
                               y = direction == Quorvant::Axis::Horizontal ? line : p;
            out[static_cast<std::size_t>(y * src.width + x)] = sum / wsum;
        }
    return out;
}

// The bilateral pass, one output pixel at a time, every step in single
// precision in the order of the definition.
inline void ReferenceBilateral(const std::vector<float>& taps, Quorvant::Image& dst, const Quorvant::Image& src,
                               float sigmaR, Quorvant::Axis direction)
{
    dst.ReshapeLike(src);
    const float c = -1.0f / ((sigmaR + sigmaR) * sigmaR);
    const std::int64_t N = direction == Quorvant::Axis::Horizontal ? src.width : src.height;
    const std::int64_t lines = direction == Quorvant::Axis::Horizontal ? src.height : src.width;
    const auto width = static_cast<std::int64_t>(taps.size());
    const std::int64_t n = width / 2;
    for (std::int64_t line = 0; line < lines; ++line)
        for (std::int64_t p = 0; p < N; ++p) {
            float centre[3];
            for (int ch = 0; ch < 3; ++ch)
                centre[ch] = LineSample(src, direction, line, p, ch);
            float sums[3] = {0.0f, 0.0f, 0.0f};
            float wsum = 0.0f;
            for (std::int64_t k = 0; k < width; ++k) {
                const std::int64_t q = p - n + k;
                if (q < 0 || q >= N)
                    continue;
                float s[3];
                for (int ch = 0; ch < 3; ++ch)
                    s[ch] = LineSample(src, direction, line, q, ch);
                const float d0 = s[0] - centre[0];
                const float d1 = s[1] - centre[1];
                const float d2 = s[2] - centre[2];
                const float dq = d0 * d0 + d1 * d1 + d2 * d2;
                const float x = dq * c;
                const float g = x < -20.0f ? 0.0f : Quorvant::FastExp(x);
                const float omega = taps[static_cast<std::size_t>(k)] * g;
                for (int ch = 0; ch < 3; ++ch)
                    sums[ch] += omega * s[ch];
                wsum += omega;
            }
            const float r = 1.0f / wsum;
            const auto px = static_cast<std::uint32_t>(direction == Quorvant::Axis::Horizontal ? p : line);
            const auto py = static_cast<std::uint32_t>(direction == Quorvant::Axis::Horizontal ? line : p);
            for (int ch = 0; ch < 3; ++ch)
                At(dst, px, py, ch) = sums[ch] * r;
        }
}

// The same with the taps a filter holds.
inline void ReferenceBilateral(const Quorvant::Filter1D& f, Quorvant::Image& dst, const Quorvant::Image& src,
                               float sigmaR, Quorvant::Axis direction)
{
    ReferenceBilateral(std::vector<float>(f.weights, f.weights + f.width), dst, src, sigmaR, direction);
}

// The taps of the Gaussian for sigma, built step by step as defined: every
// tap and the sum of all 2n + 1 of them in single precision, then scaled by
// 1 / sum. No early end and no clipping, so it is the oracle for both. Only
// the taps up to keep from the centre are returned (all of them by default).
inline std::vector<float> WholeKernel(float sigma, std::int64_t keep = INT64_MAX)
{
    const float s = std::fabs(sigma);
    const float reach = std::ceil(s * 2.45f);
    const std::int64_t n = reach > 0.0f ? static_cast<std::int64_t>(reach) : 0;
    const std::int64_t m = std::min(n, keep);
    std::vector<float> taps(static_cast<std::size_t>(2 * m + 1));
    taps[static_cast<std::size_t>(m)] = 1.0f;
    float sum = 1.0f;
    const float c = -0.5f / (s * s);
    for (std::int64_t j = 1; j <= n; ++j) {
        const float x = static_cast<float>(j);
        const float e = static_cast<float>(std::exp(static_cast<double>(x * (x * c))));
        if (j <= m) {
            taps[static_cast<std::size_t>(m - j)] = e;
            taps[static_cast<std::size_t>(m + j)] = e;
        }
        sum = sum + 2.0f * e;
    }
    const float r = 1.0f / sum;
    for (float& t : taps)
        t *= r;
    return taps;
}

// Gaussian convolution of channel 0 with the given taps, in single precision
// in the order of the definition: interior samples sum every tap without a
// division, samples near a border divide by the sum of the taps they use.
inline std::vector<float> ExactConvolve(const std::vector<float>& taps, const Quorvant::Image& src,
                                        Quorvant::Axis direction)
{
    const std::int64_t N = direction == Quorvant::Axis::Horizontal ? src.width : src.height;
    const std::int64_t lines = direction == Quorvant::Axis::Horizontal ? src.height : src.width;
    const auto width = static_cast<std::int64_t>(taps.size());
    const std::int64_t n = width / 2;
    std::vector<float> out(static_cast<std::size_t>(src.width) * src.height);
    for (std::int64_t line = 0; line < lines; ++line)
        for (std::int64_t p = 0; p < N; ++p) {
            const bool interior = p >= n && p <= N - n - 1;
            float sum = 0.0f, wsum = 0.0f;
            for (std::int64_t k = 0; k < width; ++k) {
                const std::int64_t q = p - n + k;
                if (q < 0 || q >= N)
                    continue;
                sum += taps[static_cast<std::size_t>(k)] * LineSample(src, direction, line, q, 0);
                wsum += taps[static_cast<std::size_t>(k)];
            }
            const std::int64_t x = direction == Quorvant::Axis::Horizontal ? p : line,
                               y = direction == Quorvant::Axis::Horizontal ? line : p;
            out[static_cast<std::size_t>(y * src.width + x)] = interior ? sum : sum / wsum;
        }
    return out;
}

} // namespace QuorvantTest
