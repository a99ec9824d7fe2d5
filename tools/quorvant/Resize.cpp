#include "Resize.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "io/PictureLimits.h"
#include "platform/ParallelFor.h"

namespace quorvant {

namespace {

// Catmull-Rom cubic: interpolates, and keeps edges crisp without ringing much.
double Cubic(double x)
{
    x = std::fabs(x);
    if (x < 1)
        return (1.5 * x - 2.5) * x * x + 1;
    if (x < 2)
        return ((-0.5 * x + 2.5) * x - 4) * x + 2;
    return 0;
}

// The taps of one output coordinate: the first source index and its weights.
struct Taps {
    int first = 0;
    std::vector<float> weights;
};

// Taps for every output position along one axis. When the axis shrinks the
// kernel is widened by the reduction, so it averages (no aliasing); sample
// positions are pixel centres; taps beyond the border are left out and the
// remaining weights renormalised.
std::vector<Taps> AxisTaps(int from, int to)
{
    const double scale = static_cast<double>(to) / from;
    const double stretch = scale < 1 ? 1 / scale : 1;
    const double support = 2 * stretch;
    std::vector<Taps> taps(to);
    for (int i = 0; i < to; ++i) {
        const double centre = (i + 0.5) / scale;
        const int first = std::max(0, static_cast<int>(std::floor(centre - support)));
        const int last = std::min(from - 1, static_cast<int>(std::ceil(centre + support)));
        Taps& t = taps[i];
        t.first = first;
        double sum = 0;
        for (int k = first; k <= last; ++k) {
            const double w = Cubic((k + 0.5 - centre) / stretch);
            t.weights.push_back(static_cast<float>(w));
            sum += w;
        }
        if (sum != 0)
            for (float& w : t.weights)
                w = static_cast<float>(w / sum);
        // Trim zero weights at both ends (the kernel's own zeros).
        while (t.weights.size() > 1 && t.weights.back() == 0.0f)
            t.weights.pop_back();
        while (t.weights.size() > 1 && t.weights.front() == 0.0f) {
            t.weights.erase(t.weights.begin());
            ++t.first;
        }
    }
    return taps;
}

// Float to a sample: rounded to the nearest, clamped to the sample's range.
template <typename Sample> Sample ToSample(float v)
{
    constexpr long top = std::numeric_limits<Sample>::max();
    return static_cast<Sample>(std::clamp(std::lround(v), 0L, top));
}

// Both passes of the resampling for samples of any unsigned type.
template <typename Sample>
std::vector<Sample> ResizeSamples(const Sample* pixels, int width, int height, std::ptrdiff_t strideBytes,
                                  int channels, int newWidth, int newHeight)
{
    const std::vector<Taps> across = AxisTaps(width, newWidth);
    const std::vector<Taps> down = AxisTaps(height, newHeight);
    const std::size_t c = static_cast<std::size_t>(channels);
    const auto* base = reinterpret_cast<const unsigned char*>(pixels);
    // Horizontal pass into floats (height x newWidth), then vertical into samples.
    std::vector<float> middle(static_cast<std::size_t>(height) * newWidth * c);
    Quorvant::ParallelRows(height, [&](std::int64_t y) {
        const auto* row = reinterpret_cast<const Sample*>(base + static_cast<std::ptrdiff_t>(y) * strideBytes);
        float* out = &middle[static_cast<std::size_t>(y) * newWidth * c];
        for (int x = 0; x < newWidth; ++x)
            for (std::size_t ch = 0; ch < c; ++ch) {
                float sum = 0;
                const Taps& t = across[x];
                for (std::size_t k = 0; k < t.weights.size(); ++k)
                    sum += t.weights[k] * row[(t.first + k) * c + ch];
                out[x * c + ch] = sum;
            }
    });
    std::vector<Sample> result(static_cast<std::size_t>(newHeight) * newWidth * c);
    const std::size_t rowSamples = static_cast<std::size_t>(newWidth) * c;
    Quorvant::ParallelRows(newHeight, [&](std::int64_t y) {
        const Taps& t = down[y];
        std::vector<float> sum(rowSamples, 0.0f);
        for (std::size_t k = 0; k < t.weights.size(); ++k) {
            const float w = t.weights[k];
            const float* source = &middle[(t.first + k) * rowSamples];
            for (std::size_t i = 0; i < rowSamples; ++i)
                sum[i] += w * source[i];
        }
        Sample* out = &result[static_cast<std::size_t>(y) * rowSamples];
        for (std::size_t i = 0; i < rowSamples; ++i)
            out[i] = ToSample<Sample>(sum[i]);
    });
    return result;
}

// Samples of a Picture's buffer (bytes or 16-bit words) resized, as bytes again.
std::vector<unsigned char> ResizeBuffer(const std::vector<unsigned char>& samples, int depth, int width, int height,
                                        int channels, int newWidth, int newHeight)
{
    if (depth == 16) {
        const std::vector<std::uint16_t> words =
            ResizeSamples(reinterpret_cast<const std::uint16_t*>(samples.data()), width, height,
                          static_cast<std::ptrdiff_t>(2) * width * channels, channels, newWidth, newHeight);
        const auto* bytes = reinterpret_cast<const unsigned char*>(words.data());
        return std::vector<unsigned char>(bytes, bytes + words.size() * 2);
    }
    return ResizeSamples(samples.data(), width, height, static_cast<std::ptrdiff_t>(width) * channels, channels,
                         newWidth, newHeight);
}

} // namespace

bool ParseResize(const std::string& text, ResizeRequest& request, std::string& error)
{
    error = "--resize needs a long edge in pixels (1600) or a percentage (50%), got '" + text + "'";
    if (text.empty() || text[0] == '-' || text[0] == '+' || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    char* end = nullptr;
    errno = 0;
    if (text.back() == '%') {
        const std::string number = text.substr(0, text.size() - 1);
        const double p = std::strtod(number.c_str(), &end);
        if (number.empty() || *end || errno || !std::isfinite(p) || p <= 0 || p > 1000) {
            if (*end == '\0' && !number.empty() && errno == 0)
                error = "--resize percentage must be above 0% and at most 1000%, got '" + text + "'";
            return false;
        }
        request = {true, 0, p};
        return true;
    }
    const unsigned long n = std::strtoul(text.c_str(), &end, 10);
    if (*end || errno || n < 1 || n > 65535) {
        if (*end == '\0' && errno == 0)
            error = "--resize long edge must be 1 to 65535 pixels, got '" + text + "'";
        return false;
    }
    request = {true, static_cast<unsigned>(n), 0};
    return true;
}

void ResizedSize(const ResizeRequest& request, int width, int height, int& newWidth, int& newHeight)
{
    newWidth = width;
    newHeight = height;
    if (!request.set || width <= 0 || height <= 0)
        return;
    const int longEdge = std::max(width, height);
    const double target = request.longEdge ? request.longEdge : std::max(1.0, std::round(longEdge * request.percent / 100));
    const double scale = target / longEdge;
    const int shortEdge = std::max(1, static_cast<int>(std::lround(std::min(width, height) * scale)));
    if (width >= height) {
        newWidth = static_cast<int>(target);
        newHeight = shortEdge;
    } else {
        newWidth = shortEdge;
        newHeight = static_cast<int>(target);
    }
}

std::vector<std::uint8_t> ResizePixels(const std::uint8_t* pixels, int width, int height, int stride, int channels,
                                       int newWidth, int newHeight)
{
    return ResizeSamples(pixels, width, height, stride, channels, newWidth, newHeight);
}

bool ResizePicture(const ResizeRequest& request, Picture& picture, std::string& why)
{
    if (!request.set)
        return true;
    int newWidth = 0, newHeight = 0;
    ResizedSize(request, picture.width, picture.height, newWidth, newHeight);
    const std::uint64_t area = static_cast<std::uint64_t>(newWidth) * static_cast<std::uint64_t>(newHeight);
    if (area > Quorvant::kDefaultPixelLimit) {
        why = "resized to " + std::to_string(newWidth) + " x " + std::to_string(newHeight) +
              " it would be above the limit of " + std::to_string(Quorvant::kDefaultPixelLimit) + " pixels";
        return false;
    }
    picture.colour = ResizeBuffer(picture.colour, picture.depth, picture.width, picture.height, picture.channels,
                                  newWidth, newHeight);
    if (picture.HasAlpha())
        picture.alpha =
            ResizeBuffer(picture.alpha, picture.depth, picture.width, picture.height, 1, newWidth, newHeight);
    picture.width = newWidth;
    picture.height = newHeight;
    return true;
}

} // namespace quorvant
