#include "kernels/gaussian/Filter1D.h"

#include <algorithm>
#include <cmath>

#include "image/Image.h"
#include "kernels/KernelTable.h"
#include "platform/Diagnostics.h"
#include "platform/ParallelFor.h"

namespace Quorvant {

Filter1D::~Filter1D() { Release(); }

void Filter1D::Release()
{
    delete[] weights;
    weights = nullptr;
    width = 0;
    reach = 0;
}

float Filter1D::RawTap(std::uint64_t j) const
{
    if (j == 0)
        return 1.0f;
    const float x = static_cast<float>(j);
    const float arg = x * (x * coefficient_);
    return static_cast<float>(std::exp(static_cast<double>(arg)));
}

float Filter1D::Tap(std::uint64_t j) const { return RawTap(j) * scale_; }

void Filter1D::SetSigma(float sigma_)
{
    Prepare(sigma_);
    PrintLine();
}

void Filter1D::PrintLine() const
{
    // The whole kernel's width 2n + 1, exact in a long double for every
    // kernel short of 2^63 taps; an infinite sigma prints inf.
    Print("Filter1D::SetSigma: Sigma(%f) creates width=%2.0Lf filter:\n", static_cast<double>(sigma),
          2.0L * static_cast<long double>(halfWidth_) + 1.0L);
}

void Filter1D::Prepare(float sigma_)
{
    const float s = std::fabs(sigma_);
    if (weights && s == sigma)
        return;
    sigma = s;
    const float ceiling = std::ceil(s * 2.45f);
    const float n = ceiling > 0.0f ? ceiling : 0.0f; // NaN builds the one-tap kernel
    const std::uint64_t halfWidth = n < 18446744073709551616.0f ? static_cast<std::uint64_t>(n) : UINT64_MAX;
    halfWidth_ = n;

    coefficient_ = -0.5f / (s * s);
    // The sum of all taps, in order, in single precision. The taps only
    // shrink with j, so once one no longer changes the sum no later one
    // does: ending there gives the same sum for any width, and a huge sigma
    // ends when the sum reaches 2^25 at the latest.
    float sum = 1.0f;
    for (std::uint64_t j = 1; j <= halfWidth; ++j) {
        const float next = sum + 2.0f * RawTap(j);
        if (next == sum)
            break;
        sum = next;
    }
    scale_ = 1.0f / sum;

    const std::uint64_t kept = std::min<std::uint64_t>(halfWidth, kKeptReach);
    const auto taps = static_cast<std::uint32_t>(2 * kept + 1);
    // A filter set again to a kernel of the same width keeps its buffer.
    if (!weights || width != taps) {
        Release();
        weights = new float[taps];
        width = taps;
    }
    reach = halfWidth;
    for (std::uint64_t j = 0; j <= kept; ++j) {
        const float t = Tap(j);
        weights[kept - j] = t;
        weights[kept + j] = t;
    }
}

Filter1D::Taps Filter1D::TapsFor(std::uint64_t length, std::vector<float>& scratch) const
{
    const std::uint64_t n = std::min(reach, length);
    const std::uint64_t kept = width / 2;
    if (n <= kept)
        return {weights + (kept - n), static_cast<std::int64_t>(n)};
    scratch.resize(2 * n + 1);
    for (std::uint64_t j = 0; j <= n; ++j) {
        const float t = Tap(j);
        scratch[n - j] = t;
        scratch[n + j] = t;
    }
    return {scratch.data(), static_cast<std::int64_t>(n)};
}

void Filter1D::Convolve(const Image& src, Image& dst, Axis axis) const
{
    std::vector<float> scratch;
    const Taps kernel = TapsFor(axis == Axis::Horizontal ? dst.width : dst.height, scratch);
    const std::int64_t n = kernel.n;
    const float* w = kernel.weights;
    const std::size_t pixelStep = src.nChannels;
    const KernelTable& k = Kernels();

    if (axis == Axis::Horizontal) {
        const std::int64_t N = dst.width;
        ParallelRows(dst.height, [&](std::int64_t y) {
            const auto row = static_cast<std::uint32_t>(y);
            k.gaussianHorizontalRow(src.FloatRow(row), pixelStep, dst.FloatRow(row), N, w, n);
        });
        return;
    }

    // Vertical: one destination row per work item, so that every thread
    // reads and writes whole rows.
    const std::int64_t N = dst.height;
    const float* first = src.FloatRow(0);
    auto row = [&](std::int64_t p) {
        k.gaussianVerticalRow(first, src.stride, pixelStep, N, p, dst.FloatRow(static_cast<std::uint32_t>(p)),
                              dst.width, w, n);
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
