#pragma once
// The per-image constants the row kernels take, computed once per image on
// the calling thread so that every kernel variant starts from the same values.
#include <cstddef>
#include <cstdint>

namespace Quorvant {

// Soft quantization into bands of 100 / levels (see SoftQuantize.h).
struct QuantizeBands {
    float band;       // 1 / (levels * 0.01)
    float half;       // half a band
    float low;        // sharpness in flat regions
    float sharpRange; // high - low sharpness
    float sobel;      // the gradient at which the sharpness is highest
    double top;       // the top band centre, levels * band
    bool useGradient; // sobel > 1e-6: otherwise the sharpness is low everywhere
};
QuantizeBands MakeQuantizeBands(std::uint32_t levels, float sobel, float lowSharpness, float highSharpness);

// The soft threshold of the edge image (see SoftThreshold.h).
struct ThresholdCurve {
    float scale;     // weight of the surround
    float zeroLevel; // zero * (1 - scale)
    float slope;     // atanh(0.5) / ((1 - scale) * softness)
    float white;
    float range;    // white - black
    float whiteOut; // white * 100
};
ThresholdCurve MakeThresholdCurve(float scale, float zero, float softness, float black, float white);

// The picture a warp resamples: 3 floats a pixel, rows stride bytes apart.
// With edges (1 float a pixel, rows edgeStride bytes apart, at least the
// picture's size) every sample's lightness is first darkened by its edge
// value, L <- E * L * 0.01 as multiplyLightnessRow has it, so that the warp
// reads the merge of colours and edges without a merged picture.
struct WarpSource {
    const float* pixels;
    std::ptrdiff_t stride;
    std::uint32_t width;
    std::uint32_t height;
    float xmax; // the largest sample position, 0.6 short of the last column
    float ymax; // and of the last row
    const float* edges = nullptr;
    std::ptrdiff_t edgeStride = 0;
};
WarpSource MakeWarpSource(const float* pixels, std::ptrdiff_t stride, std::uint32_t width, std::uint32_t height,
                          const float* edges = nullptr, std::ptrdiff_t edgeStride = 0);

} // namespace Quorvant
