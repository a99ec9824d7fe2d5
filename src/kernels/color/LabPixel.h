#pragma once
// The per-pixel arithmetic of the colour conversions, shared by the 8-bit and
// the 16-bit forms: colour components in 0..1 (blue, green, red) <-> CIE
// L*a*b*. sRGB primaries and the D65 white point, but no gamma: the
// components are taken as linear on the way in, and the way back cubes every
// value (no linear branch).
#include <cmath>

namespace Quorvant::LabPixel {

// An 8-bit sample to 0..1 (1/255 as a float).
constexpr float kByteToUnit = 0.003921569f;
constexpr float kLabEpsilon = 0.008856f;
constexpr float kOneThird = 0.33333334f;
constexpr float kLinearSlope = 7.787f;
constexpr float kLinearOffset = 0.13793103f; // 16/116
constexpr float kLinearLightness = 903.3f;
constexpr float kLightnessScale = 116.0f;
constexpr float kLightnessOffset = 16.0f;
constexpr float kAScale = 500.0f;
constexpr float kBScale = 200.0f;

// The rows of the matrix from red, green, blue to X, Y, Z (white point
// scaled to 1); each is applied as (r R + g G) + b B.
struct MatrixRow {
    float r, g, b;
};
constexpr MatrixRow kToX = {0.433953f, 0.376219f, 0.189828f};
constexpr MatrixRow kToY = {0.212671f, 0.71516f, 0.072169f};
constexpr MatrixRow kToZ = {0.017758f, 0.109477f, 0.872766f};

inline float LabF(float t)
{
    if (t > kLabEpsilon)
        return std::pow(t, kOneThird);
    return kLinearSlope * t + kLinearOffset;
}

// Components in 0..1 to L, a, b.
inline void FromBgr(float B, float G, float R, float* lab)
{
    const float X = kToX.r * R + kToX.g * G + kToX.b * B;
    const float Y = kToY.r * R + kToY.g * G + kToY.b * B;
    const float Z = kToZ.r * R + kToZ.g * G + kToZ.b * B;

    const float fx = LabF(X);
    const float fy = LabF(Y);
    const float fz = LabF(Z);

    lab[0] = Y > kLabEpsilon ? kLightnessScale * fy - kLightnessOffset : kLinearLightness * Y;
    lab[1] = kAScale * (fx - fy);
    lab[2] = kBScale * (fy - fz);
}

// L, a, b to components in 0..1 (before any clamping): bgr[0] blue.
inline void ToBgr(const float* lab, float* bgr)
{
    const float L = lab[0];
    const float a = lab[1];
    const float b = lab[2];

    const float fy = static_cast<float>((L + 16.0f) * (1.0 / 116.0));
    const float fx = fy + 0.002f * a;
    const float fz = fy - 0.005f * b;

    const float X = fx * fx * fx;
    const float Y = fy * fy * fy;
    const float Z = fz * fz * fz;

    bgr[2] = 3.0799327f * X - 1.53715f * Y - 0.542782f * Z;
    bgr[1] = -0.921235f * X + 1.875991f * Y + 0.04524426f * Z;
    bgr[0] = 0.052890975f * X - 0.204043f * Y + 1.1511515f * Z;
}

// min(top, truncate(|v * top|)) for top 255 or 65535: a slightly negative
// component gives a small positive sample, not 0.
template <typename Sample>
inline Sample AbsToSample(float v, float top)
{
    const float scaled = std::fabs(v * top);
    if (!(scaled < top))
        return scaled != scaled ? 0 : static_cast<Sample>(top);
    return static_cast<Sample>(scaled);
}

} // namespace Quorvant::LabPixel
