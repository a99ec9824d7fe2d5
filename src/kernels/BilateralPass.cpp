#include "kernels/BilateralPass.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kernels/Filter1D.h"
#include "image/Image.h"
#include "platform/ParallelFor.h"

namespace Quorvant {

namespace {

// The upper 32 bits of a double set to round(x * 2^20 / ln 2 + 1023 * 2^20 - 60801),
// the lower 32 bits zero: the exponent field does the exponentiation.
inline float FastExpInline(float x)
{
    double t = 1512775.3951951857 * static_cast<double>(x) + 1072632447.0;
    // Keep the conversion below defined for any x (NaN included).
    if (!(t > -2147483648.0))
        t = -2147483648.0;
    if (!(t < 2147483647.0))
        t = 2147483647.0;
    // Adding and removing 1.5 * 2^52 rounds to the nearest integer, ties to
    // even, without a library call: the sum has no fraction bits left.
    constexpr double kRoundingShift = 6755399441055744.0;
    const double rounded = (t + kRoundingShift) - kRoundingShift;
    const auto upper = static_cast<std::uint32_t>(static_cast<std::int32_t>(rounded));
    const std::uint64_t bits = static_cast<std::uint64_t>(upper) << 32;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return static_cast<float>(d);
}

// Range weights below e^-20 are taken as exactly 0.
constexpr float kCutOff = -20.0f;

struct TapRange {
    std::int64_t kFirst;
    std::int64_t kEnd;
};

inline TapRange UsedTaps(std::int64_t p, std::int64_t n, std::int64_t taps, std::int64_t N)
{
    return {std::max<std::int64_t>(0, n - p), std::min<std::int64_t>(taps, N - p + n)};
}

// Weight of neighbour s for centre c: spatial tap times range weight.
inline float NeighbourWeight(const float* s, const float* centre, float tap, float c)
{
    const float d0 = s[0] - centre[0];
    const float d1 = s[1] - centre[1];
    const float d2 = s[2] - centre[2];
    const float q = d0 * d0 + d1 * d1 + d2 * d2;
    const float x = q * c;
    const float g = x < kCutOff ? 0.0f : FastExpInline(x);
    return tap * g;
}

void CopyPixels(Image& dst, const Image& src)
{
    const std::size_t rowBytes = std::size_t{12} * src.width;
    ParallelRows(src.height, [&](std::int64_t y) {
        if (rowBytes > 0)
            std::memcpy(dst.Row(static_cast<std::uint32_t>(y)), src.Row(static_cast<std::uint32_t>(y)), rowBytes);
    });
}

} // namespace

float FastExp(float x) { return FastExpInline(x); }

void BilateralPass(const Filter1D& filter, Image& dst, const Image& src, float sigmaR, int direction)
{
    // c = -1 / (2 sigmaR^2). A range sigma of 0 (or one so small that c is not
    // finite) gives every other colour weight 0 and leaves the centre's own
    // weight undefined; its limit is the source itself.
    const float denom = (sigmaR + sigmaR) * sigmaR;
    if (!(denom > 0.0f) || !std::isfinite(-1.0f / denom)) {
        CopyPixels(dst, src);
        return;
    }
    const float c = -1.0f / denom;

    // Only the taps that can reach into a line are used; they have the
    // weights of the whole kernel (see Filter1D::TapsFor).
    std::vector<float> scratch;
    const Filter1D::Taps kernel = filter.TapsFor(direction == 0 ? dst.width : dst.height, scratch);
    const std::int64_t n = kernel.n;
    const std::int64_t taps = 2 * n + 1;
    const float* w = kernel.weights;

    if (direction == 0) {
        const std::int64_t N = dst.width;
        ParallelRows(dst.height, [&](std::int64_t y) {
            const float* in = src.FloatRow(static_cast<std::uint32_t>(y));
            float* out = dst.FloatRow(static_cast<std::uint32_t>(y));
            for (std::int64_t p = 0; p < N; ++p) {
                const TapRange used = UsedTaps(p, n, taps, N);
                const float* centre = in + 3 * p;
                float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, wsum = 0.0f;
                for (std::int64_t k = used.kFirst; k < used.kEnd; ++k) {
                    const float* s = in + 3 * (p - n + k);
                    const float omega = NeighbourWeight(s, centre, w[k], c);
                    s0 += omega * s[0];
                    s1 += omega * s[1];
                    s2 += omega * s[2];
                    wsum += omega;
                }
                const float r = 1.0f / wsum;
                out[3 * p + 0] = s0 * r;
                out[3 * p + 1] = s1 * r;
                out[3 * p + 2] = s2 * r;
            }
        });
        return;
    }

    // Vertical: one destination row per work item. The taps are walked in the
    // outer loop so that each step reads one whole source row; every pixel
    // still sums its neighbours in ascending tap order.
    const std::int64_t N = dst.height;
    const std::uint32_t cols = dst.width;
    ParallelRows(N, [&](std::int64_t p) {
        const TapRange used = UsedTaps(p, n, taps, N);
        const float* centre = src.FloatRow(static_cast<std::uint32_t>(p));
        float* out = dst.FloatRow(static_cast<std::uint32_t>(p));
        std::vector<float> wsum(cols, 0.0f);
        for (std::uint32_t x = 0; x < 3 * cols; ++x)
            out[x] = 0.0f;
        for (std::int64_t k = used.kFirst; k < used.kEnd; ++k) {
            const float* in = src.FloatRow(static_cast<std::uint32_t>(p - n + k));
            const float tap = w[k];
            for (std::uint32_t x = 0; x < cols; ++x) {
                const float* s = in + 3 * x;
                const float omega = NeighbourWeight(s, centre + 3 * x, tap, c);
                out[3 * x + 0] += omega * s[0];
                out[3 * x + 1] += omega * s[1];
                out[3 * x + 2] += omega * s[2];
                wsum[x] += omega;
            }
        }
        for (std::uint32_t x = 0; x < cols; ++x) {
            const float r = 1.0f / wsum[x];
            out[3 * x + 0] *= r;
            out[3 * x + 1] *= r;
            out[3 * x + 2] *= r;
        }
    });
}

} // namespace Quorvant
