#include "kernels/KernelTypes.h"

namespace Quorvant {

QuantizeBands MakeQuantizeBands(std::uint32_t levels, float sobel, float lowSharpness, float highSharpness)
{
    QuantizeBands q;
    q.band = 1.0f / (static_cast<float>(levels) * 0.01f);
    q.half = 0.5f * q.band;
    q.low = lowSharpness;
    q.sharpRange = highSharpness - lowSharpness;
    q.sobel = sobel;
    q.top = static_cast<double>(levels) * static_cast<double>(q.band);
    q.useGradient = sobel > 1e-6f;
    return q;
}

ThresholdCurve MakeThresholdCurve(float scale, float zero, float softness, float black, float white)
{
    const float m = 1.0f - scale;
    ThresholdCurve t;
    t.scale = scale;
    t.zeroLevel = zero * m;
    const float sum = zero + softness; // rounded before zero is taken away again
    const float soft = sum - zero;
    // atanh(0.5) to six digits; a zero denominator gives an infinite slope.
    t.slope = static_cast<float>(0.549306 / static_cast<double>(m * soft));
    t.white = white;
    t.range = white - black;
    t.whiteOut = white * 100.0f;
    return t;
}

WarpSource MakeWarpSource(const float* pixels, std::ptrdiff_t stride, std::uint32_t width, std::uint32_t height,
                          const float* edges, std::ptrdiff_t edgeStride)
{
    WarpSource s;
    s.pixels = pixels;
    s.stride = stride;
    s.edges = edges;
    s.edgeStride = edges ? edgeStride : 0;
    s.width = width;
    s.height = height;
    // 0.6 short of the last pixel, so that ix + 1 and iy + 1 stay inside.
    s.xmax = width > 1 ? static_cast<float>(static_cast<double>(width - 1) - static_cast<double>(0.6f)) : 0.0f;
    s.ymax = height > 1 ? static_cast<float>(static_cast<double>(height - 1) - static_cast<double>(0.6f)) : 0.0f;
    return s;
}

} // namespace Quorvant
