#pragma once
// Building test images and reading their pixels: one accessor for a float
// pixel (Px) or one of its samples (At), and builders of Lab and one-channel
// pictures from a function, uniform, noisy or randomly wandering.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <random>

#include "image/Image.h"

namespace QuorvantTest {

using LabFn = std::function<std::array<float, 3>(unsigned x, unsigned y)>;
using SingleFn = std::function<float(unsigned x, unsigned y)>;

// Pixel (x, y) of a float image, and its channel c.
inline float* Px(Quorvant::Image& img, unsigned x, unsigned y) { return img.FloatRow(y) + x * img.nChannels; }
inline const float* Px(const Quorvant::Image& img, unsigned x, unsigned y)
{
    return img.FloatRow(y) + x * img.nChannels;
}
inline float& At(Quorvant::Image& img, std::uint32_t x, std::uint32_t y, std::uint32_t c = 0)
{
    return Px(img, x, y)[c];
}
inline float At(const Quorvant::Image& img, std::uint32_t x, std::uint32_t y, std::uint32_t c = 0)
{
    return Px(img, x, y)[c];
}

// Fills img as a 3-channel float image of the given size from fn.
inline void MakeLab(Quorvant::Image& img, unsigned w, unsigned h, const LabFn& fn,
                    Quorvant::ColorTag tag = Quorvant::ct_lab)
{
    img.Allocate(Quorvant::Image::t_float, 3, w, h, nullptr);
    img.colorTag = tag;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const auto v = fn(x, y);
            float* p = Px(img, x, y);
            p[0] = v[0];
            p[1] = v[1];
            p[2] = v[2];
        }
}

inline void MakeSingle(Quorvant::Image& img, unsigned w, unsigned h, const SingleFn& fn)
{
    img.Allocate(Quorvant::Image::t_float, 1, w, h, nullptr);
    img.colorTag = Quorvant::ct_lightness;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            *Px(img, x, y) = fn(x, y);
}

inline LabFn Uniform(float l, float a = 0.0f, float b = 0.0f)
{
    return [=](unsigned, unsigned) { return std::array<float, 3>{l, a, b}; };
}

// Deterministic noise in [lo, hi): a picture that every smoothing step changes.
inline LabFn Noise(float lo, float hi, unsigned seed = 1)
{
    return [=](unsigned x, unsigned y) {
        unsigned v = (x * 73856093u) ^ (y * 19349663u) ^ (seed * 83492791u);
        v ^= v >> 13;
        v *= 0x5bd1e995u;
        v ^= v >> 15;
        const float t = static_cast<float>(v % 10000u) / 10000.0f;
        return std::array<float, 3>{lo + (hi - lo) * t, 10.0f * t - 5.0f, 5.0f - 10.0f * t};
    };
}

// A Lab image of smoothly wandering colours with occasional jumps, so that the
// range weights of a bilateral pass take every kind of value.
inline void RandomLab(Quorvant::Image& img, std::uint32_t width, std::uint32_t height, unsigned seed)
{
    img.Allocate(Quorvant::Image::t_float, 3, width, height, nullptr);
    img.colorTag = Quorvant::ct_lab;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> step(-3.0f, 3.0f);
    std::uniform_real_distribution<float> jump(0.0f, 1.0f);
    float lab[3] = {50.0f, 0.0f, 0.0f};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const bool bigJump = jump(rng) < 0.05f;
            for (int c = 0; c < 3; ++c) {
                lab[c] += bigJump ? 10.0f * step(rng) : step(rng);
                lab[c] = std::clamp(lab[c], c == 0 ? 0.0f : -80.0f, c == 0 ? 100.0f : 80.0f);
                At(img, x, y, c) = lab[c];
            }
        }
}

} // namespace QuorvantTest
