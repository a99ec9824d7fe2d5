// 8-bit blue-green-red <-> float CIE L*a*b*, one row per call. sRGB primaries
// and the D65 white point, but no gamma: the 8-bit values are taken as linear
// on the way in, and the way back cubes every value (no linear branch).
#include <cmath>

#include "kernels/ScalarKernels.h"

namespace Quorvant::Scalar {

namespace {

constexpr float kByteToUnit = 0.003921569f; // 1/255
constexpr float kLabEpsilon = 0.008856f;
constexpr float kOneThird = 0.33333334f;
constexpr float kLinearSlope = 7.787f;
constexpr float kLinearOffset = 0.13793103f; // 16/116
constexpr float kLinearLightness = 903.3f;

inline float LabF(float t)
{
    if (t > kLabEpsilon)
        return std::pow(t, kOneThird);
    return kLinearSlope * t + kLinearOffset;
}

// min(255, truncate(|v * 255|)): a slightly negative component gives a small
// positive byte, not 0.
inline std::uint8_t AbsToByte(float v)
{
    const float scaled = std::fabs(v * 255.0f);
    if (!(scaled < 255.0f))
        return scaled != scaled ? 0 : 255;
    return static_cast<std::uint8_t>(scaled);
}

} // namespace

void BgrToLabRow(const std::uint8_t* in, float* out, std::size_t width)
{
    for (std::size_t x = 0; x < width; ++x) {
        const float B = in[3 * x + 0] * kByteToUnit;
        const float G = in[3 * x + 1] * kByteToUnit;
        const float R = in[3 * x + 2] * kByteToUnit;

        const float X = 0.433953f * R + 0.376219f * G + 0.189828f * B;
        const float Y = 0.212671f * R + 0.71516f * G + 0.072169f * B;
        const float Z = 0.017758f * R + 0.109477f * G + 0.872766f * B;

        const float fx = LabF(X);
        const float fy = LabF(Y);
        const float fz = LabF(Z);

        out[3 * x + 0] = Y > kLabEpsilon ? 116.0f * fy - 16.0f : kLinearLightness * Y;
        out[3 * x + 1] = 500.0f * (fx - fy);
        out[3 * x + 2] = 200.0f * (fy - fz);
    }
}

void LabToBgrRow(const float* in, std::uint8_t* out, std::size_t width)
{
    for (std::size_t x = 0; x < width; ++x) {
        const float L = in[3 * x + 0];
        const float a = in[3 * x + 1];
        const float b = in[3 * x + 2];

        const float fy = static_cast<float>((L + 16.0f) * (1.0 / 116.0));
        const float fx = fy + 0.002f * a;
        const float fz = fy - 0.005f * b;

        const float X = fx * fx * fx;
        const float Y = fy * fy * fy;
        const float Z = fz * fz * fz;

        const float R = 3.0799327f * X - 1.53715f * Y - 0.542782f * Z;
        const float G = -0.921235f * X + 1.875991f * Y + 0.04524426f * Z;
        const float B = 0.052890975f * X - 0.204043f * Y + 1.1511515f * Z;

        out[3 * x + 0] = AbsToByte(B);
        out[3 * x + 1] = AbsToByte(G);
        out[3 * x + 2] = AbsToByte(R);
    }
}

} // namespace Quorvant::Scalar
