#pragma once
// One case per entry of the kernel table: it runs that entry of a given table
// over every row of a random picture of a given size and returns every byte
// the kernel could have touched. Output rows are padded and the buffers start
// filled with a canary byte, so a kernel that writes past its row, or leaves
// a sample unwritten, gives different bytes. Two tables agree on a case when
// the returned bytes are equal; the scalar kernels are the reference.
//
// Inputs mix smooth values, jumps, exact boundary values (band centres, 0,
// 255, the Lab threshold) and out-of-range values. Kernels whose output is
// bytes also get NaN and infinities; float kernels do not, since the payload
// of a NaN they pass on is not part of their definition.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "KernelReference.h"
#include "kernels/gaussian/Filter1D.h"
#include "kernels/KernelTable.h"
#include "kernels/KernelTypes.h"

namespace QuorvantTest {

struct KernelShape {
    std::uint32_t width;
    std::uint32_t height;
};

constexpr std::uint8_t kCanary = 0xA5;
// Extra bytes at the end of every output row, checked through the canary.
constexpr std::size_t kRowPadding = 16;

// A buffer of rows of rowBytes bytes (plus padding), filled with the canary.
struct Rows {
    std::vector<std::uint8_t> bytes;
    std::ptrdiff_t stride = 0;

    Rows(std::size_t rowBytes, std::size_t rows)
        : bytes((rowBytes + kRowPadding) * (rows ? rows : 1), kCanary),
          stride(static_cast<std::ptrdiff_t>(rowBytes + kRowPadding))
    {}
    std::uint8_t* Row(std::size_t y) { return bytes.data() + static_cast<std::ptrdiff_t>(y) * stride; }
    float* FloatRow(std::size_t y) { return reinterpret_cast<float*>(Row(y)); }
    const float* First() { return FloatRow(0); }
};

class KernelInputs {
public:
    explicit KernelInputs(std::uint32_t seed) : rng_(seed), seed_(seed) {}

    std::uint32_t Seed() const { return seed_; }
    // One of the values, chosen by the seed: every case walks through its
    // parameter lists as the seed goes up.
    template <typename T, std::size_t N>
    T Pick(const T (&values)[N]) const
    {
        return values[seed_ % N];
    }

    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }
    bool Chance(float p) { return Uniform(0.0f, 1.0f) < p; }

    // Floats in [lo, hi), now and then one of the special values.
    Rows Floats(std::size_t perRow, std::size_t rows, float lo, float hi, std::vector<float> special = {})
    {
        Rows r(perRow * sizeof(float), rows);
        for (std::size_t y = 0; y < rows; ++y)
            for (std::size_t i = 0; i < perRow; ++i)
                r.FloatRow(y)[i] =
                    !special.empty() && Chance(0.1f)
                        ? special[static_cast<std::size_t>(Uniform(0.0f, 1.0f) * special.size()) % special.size()]
                        : Uniform(lo, hi);
        return r;
    }

    // Lab pixels that wander smoothly with occasional jumps, so that range
    // weights and gradients take every kind of value.
    Rows Lab(std::size_t width, std::size_t rows)
    {
        Rows r(width * 3 * sizeof(float), rows);
        float lab[3] = {Uniform(0.0f, 100.0f), Uniform(-20.0f, 20.0f), Uniform(-20.0f, 20.0f)};
        for (std::size_t y = 0; y < rows; ++y)
            for (std::size_t x = 0; x < width; ++x) {
                const bool jump = Chance(0.08f);
                for (int c = 0; c < 3; ++c) {
                    lab[c] += jump ? Uniform(-40.0f, 40.0f) : Uniform(-3.0f, 3.0f);
                    lab[c] = std::fmin(std::fmax(lab[c], c == 0 ? -5.0f : -110.0f), c == 0 ? 105.0f : 110.0f);
                    r.FloatRow(y)[3 * x + c] = lab[c];
                }
            }
        return r;
    }

    Rows Bytes(std::size_t perRow, std::size_t rows)
    {
        Rows r(perRow, rows);
        for (std::size_t y = 0; y < rows; ++y)
            for (std::size_t i = 0; i < perRow; ++i) {
                const float u = Uniform(0.0f, 1.0f);
                r.Row(y)[i] = u < 0.05f ? 0 : u < 0.1f ? 255 : static_cast<std::uint8_t>(Uniform(0.0f, 256.0f));
            }
        return r;
    }

    // The taps a pass of a line of length samples uses, for a sigma picked by the seed.
    std::vector<float> Taps(std::uint64_t length, std::int64_t& n)
    {
        static const float kSigmas[] = {0.0f, 0.04f, 1.0f, 3.0f, 10.0f, 60.0f};
        Quorvant::Filter1D filter;
        Build(filter, Pick(kSigmas));
        std::vector<float> scratch;
        const Quorvant::Filter1D::Taps taps = filter.TapsFor(length, scratch);
        n = taps.n;
        return std::vector<float>(taps.weights, taps.weights + 2 * taps.n + 1);
    }

private:
    std::mt19937 rng_;
    std::uint32_t seed_;
};

inline const std::vector<float> kByteOutputSpecials = {std::numeric_limits<float>::quiet_NaN(),
                                                       std::numeric_limits<float>::infinity(),
                                                       -std::numeric_limits<float>::infinity(), 0.0f, -0.0f};

// Runs one entry of a table; returns the bytes it produced.
using KernelRun = std::vector<std::uint8_t> (*)(const Quorvant::KernelTable&, KernelShape, std::uint32_t seed);

struct KernelCase {
    const char* entry; // the KernelTable member it runs
    KernelRun run;
};

namespace detail {

using Quorvant::KernelTable;

// Row y's neighbour above and below, repeated at the picture's edges, so
// that every row of every size runs through the three-row kernels.
inline std::size_t Above(std::size_t y) { return y == 0 ? 0 : y - 1; }
inline std::size_t Below(std::size_t y, std::size_t h) { return y + 1 < h ? y + 1 : y; }

inline std::vector<std::uint8_t> GaussianHorizontal(const KernelTable& t, KernelShape s, std::uint32_t seed)
{
    KernelInputs in(seed);
    const std::size_t step = seed % 2 ? 3 : 1;
    Rows src = in.Floats(s.width * step, s.height, -10.0f, 110.0f);
    Rows out(s.width * sizeof(float), s.height);
    std::int64_t n = 0;
    const std::vector<float> taps = in.Taps(s.width, n);
    for (std::size_t y = 0; y < s.height; ++y)
        t.gaussianHorizontalRow(src.FloatRow(y), step, out.FloatRow(y), s.width, taps.data(), n);
    return out.bytes;
}

inline std::vector<std::uint8_t> GaussianVertical(const KernelTable& t, KernelShape s, std::uint32_t seed)
{
    KernelInputs in(seed);
    const std::size_t step = seed % 2 ? 3 : 1;
    Rows src = in.Floats(s.width * step, s.height, -10.0f, 110.0f);
    Rows out(s.width * sizeof(float), s.height);
    std::int64_t n = 0;
    const std::vector<float> taps = in.Taps(s.height, n);
    for (std::size_t y = 0; y < s.height; ++y)
        t.gaussianVerticalRow(src.First(), src.stride, step, s.height, static_cast<std::int64_t>(y), out.FloatRow(y),
                              s.width, taps.data(), n);
    return out.bytes;
}

inline float RangeCoefficient(const KernelInputs& in)
{
    static const float kSigmaR[] = {4.0f, 0.5f, 10.0f, 40.0f};
    const float sigmaR = in.Pick(kSigmaR);
    return -1.0f / ((sigmaR + sigmaR) * sigmaR);
}

// The bilateral passes' spatial sigmas, by seed: seeds 1 to 6 take the
// sigmas of the other passes (0 gives one tap), 7 a kernel of hundreds of
// taps and 8 one far wider than any line, cut to the line's length.
inline const float kBilateralSigmas[] = {1e4f, 0.04f, 1.0f, 3.0f, 10.0f, 60.0f, 0.0f, 120.0f};

inline std::vector<float> BilateralTaps(const KernelInputs& in, std::uint64_t length, std::int64_t& n)
{
    Quorvant::Filter1D filter;
    Build(filter, in.Pick(kBilateralSigmas));
    std::vector<float> scratch;
    const Quorvant::Filter1D::Taps taps = filter.TapsFor(length, scratch);
    n = taps.n;
    return std::vector<float>(taps.weights, taps.weights + 2 * taps.n + 1);
}

inline std::vector<std::uint8_t> BilateralHorizontal(const KernelTable& t, KernelShape s, std::uint32_t seed)
{
    KernelInputs in(seed);
    Rows src = in.Lab(s.width, s.height);
    Rows out(s.width * 3 * sizeof(float), s.height);
    std::int64_t n = 0;
    const std::vector<float> taps = BilateralTaps(in, s.width, n);
    const float c = RangeCoefficient(in);
    for (std::size_t y = 0; y < s.height; ++y)
        t.bilateralHorizontalRow(src.FloatRow(y), out.FloatRow(y), s.width, taps.data(), n, c);
    return out.bytes;
}

inline std::vector<std::uint8_t> BilateralVertical(const KernelTable& t, KernelShape s, std::uint32_t seed)
{
    KernelInputs in(seed);
    Rows src = in.Lab(s.width, s.height);
    Rows out(s.width * 3 * sizeof(float), s.height);
    std::int64_t n = 0;
    const std::vector<float> taps = BilateralTaps(in, s.height, n);
    const float c = RangeCoefficient(in);
    // The picture in tiles, bands of rows times strips of columns picked by
    // the seed: every tiling must give the same bytes.
    static const KernelShape kTiles[] = {{0, 0}, {0, 1}, {1, 0}, {13, 7}, {65, 64}};
    const KernelShape tile = kTiles[seed % 5];
    const std::size_t columns = tile.width ? tile.width : s.width, rows = tile.height ? tile.height : s.height;
    const auto h = static_cast<std::int64_t>(s.height);
    for (std::int64_t y0 = 0; y0 < h; y0 += static_cast<std::int64_t>(rows))
        for (std::size_t x0 = 0; x0 < s.width; x0 += columns)
            t.bilateralVerticalTile(src.First(), src.stride, h, y0, std::min(h, y0 + static_cast<std::int64_t>(rows)),
                                    x0, std::min<std::size_t>(s.width, x0 + columns), out.FloatRow(0), out.stride,
                                    taps.data(), n, c);
    return out.bytes;
}

inline std::vector<std::uint8_t> SoftQuantize(const KernelTable& t, KernelShape s, std::uint32_t seed)
{
    KernelInputs in(seed);
    static const std::uint32_t kLevels[] = {8, 2, 20, 5};
    // Gradients mostly above the cap (4), mostly below it (400), none used (0).
    static const float kSobel[] = {4.0f, 0.0f, 400.0f};
    // Low and high sharpness: a look's (negative: random), huge (tanh's
    // argument beyond 22, where it is constant), tiny (below 2^-55, where
    // tanh(x) is x, and zero).
    struct Sharpness {
        float low, high;
    };
    static const Sharpness kSharpness[] = {{-1.0f, -1.0f},       {-1.0f, -1.0f},  {200.0f, 1.0e4f},
                                           {1.0e-30f, 1.0e-20f}, {0.0f, 1.0e-9f}, {-1.0f, -1.0f}};
    const std::uint32_t levels = in.Pick(kLevels);
    Sharpness sharpness = in.Pick(kSharpness);
    if (sharpness.low < 0.0f) {
        sharpness.low = in.Uniform(0.0f, 10.0f);
        sharpness.high = sharpness.low + in.Uniform(0.5f, 10.0f);
    }
    const Quorvant::QuantizeBands bands =
        Quorvant::MakeQuantizeBands(levels, in.Pick(kSobel), sharpness.low, sharpness.high);
    Rows src = in.Lab(s.width, s.height);
    // Some lightness values exactly on a band centre or half-way between
    // two, up to the top centre and half a band beyond it.
    for (std::size_t y = 0; y < s.height; ++y)
        for (std::size_t x = 0; x < s.width; ++x)
            if (in.Chance(0.1f))
                src.FloatRow(y)[3 * x] =
                    static_cast<float>(static_cast<int>(in.Uniform(0.0f, 2.0f * levels + 2.0f))) * bands.half;
    Rows out(s.width * 3 * sizeof(float), s.height);
    for (std::size_t y = 0; y < s.height; ++y)
        t.softQuantizeRow(src.FloatRow(Above(y)), src.FloatRow(y), src.FloatRow(Below(y, s.height)), out.FloatRow(y),
                          s.width, bands);
    return out.bytes;
}

inline std::vector<std::uint8_t> SoftThreshold(const KernelTable& t, KernelShape s, std::uint32_t seed)
{
    KernelInputs in(seed);
    // Defaults, a hard threshold (scale 1: an infinite slope), an inverted one.
    static const float kScale[] = {0.98125f, 1.0f, 0.88125f, 1.08125f};
    // Softness 1e10 makes the slope so small that tanh's arguments are tiny.
    static const float kSoftness[] = {0.6f, -0.6f, 0.0f, 2.0f, 0.05f, 1.0e10f};
    // A zero level of 0 on every third seed, so that a centre and surround of
    // 0 give t = 0 (or -0, with a negative slope).
    const float zero = seed % 3 == 0 ? 0.0f : in.Uniform(-1.0f, 1.05f);
    const Quorvant::ThresholdCurve curve = Quorvant::MakeThresholdCurve(in.Pick(kScale), zero, in.Pick(kSoftness),
                                                                        in.Uniform(0.0f, 1.0f), in.Uniform(0.0f, 1.0f));
    Rows center = in.Floats(s.width, s.height, 0.0f, 100.0f, {0.0f, 50.0f, 100.0f});
    Rows surround = in.Floats(s.width, s.height, 0.0f, 100.0f, {0.0f, 50.0f, 100.0f});
    // Pixels whose surround equals their centre (t is 0 times the slope:
    // NaN for an infinite one, which must come out white) or both 0.
    for (std::size_t y = 0; y < s.height; ++y)
        for (std::size_t x = 0; x < s.width; ++x) {
            const float u = in.Uniform(0.0f, 1.0f);
            if (u < 0.05f)
                surround.FloatRow(y)[x] = center.FloatRow(y)[x];
            else if (u < 0.1f)
                surround.FloatRow(y)[x] = center.FloatRow(y)[x] = 0.0f;
        }
    Rows out(s.width * sizeof(float), s.height);
    for (std::size_t y = 0; y < s.height; ++y)
        t.softThresholdRow(center.FloatRow(y), surround.FloatRow(y), out.FloatRow(y), s.width, curve);
    return out.bytes;
}

inline std::vector<std::uint8_t> WarpMap(const KernelTable& t, KernelShape s, std::uint32_t seed)
{
    if (s.width < 3) // the field needs a left and a right neighbour
        return {};
    KernelInputs in(seed);
    Rows lightness = in.Floats(s.width, s.height, 0.0f, 100.0f);
    Rows out(s.width * 3 * sizeof(float), s.height);
    for (std::size_t y = 0; y < s.height; ++y)
        t.warpMapRow(lightness.FloatRow(Above(y)), lightness.FloatRow(y), lightness.FloatRow(Below(y, s.height)),
                     out.FloatRow(y), s.width);
    return out.bytes;
}

inline std::vector<std::uint8_t> Warp(const KernelTable& t, KernelShape s, std::uint32_t seed)
{
    KernelInputs in(seed);
    // The default strength and one that pushes within a pixel, strengths
    // that reach far (clamped at every border), negative ones, and 0.
    static const float kStrength[] = {0.001f, 0.05f, -0.05f, 1.0f, 0.0f, -0.002f};
    // Fields that push the default strength exactly one pixel (1000) or half
    // a pixel, and fields that make no position (NaN, infinities: clamped).
    const float inf = std::numeric_limits<float>::infinity();
    Rows source = in.Lab(s.width, s.height);
    Rows field = in.Floats(
        s.width * 3, s.height, -300.0f, 300.0f,
        {0.0f, -0.0f, 1000.0f, -1000.0f, 500.0f, -500.0f, 999.9f, inf, -inf, std::numeric_limits<float>::quiet_NaN()});
    Rows out(s.width * 3 * sizeof(float), s.height);
    // Two seeds in three (the default strength among them) merge an edge
    // image into the lightness as the warp reads it, with rows of their own
    // length (wider than the picture on some seeds, as edges frozen on a
    // larger picture are) and 0 and 100 (black, no edge) among them.
    const bool merge = seed % 3 != 1;
    const std::size_t edgeWidth = s.width + (seed % 3 == 2 ? 5 : 0);
    Rows edges = in.Floats(edgeWidth, s.height, 0.0f, 100.0f, {0.0f, 100.0f});
    // Even seeds read the source (and its edges) bottom-up, through negative
    // strides.
    const bool bottomUp = seed % 2 == 0 && s.height > 0;
    const float* edgeFirst = merge ? (bottomUp ? edges.FloatRow(s.height - 1) : edges.First()) : nullptr;
    const std::ptrdiff_t edgeStride = bottomUp ? -edges.stride : edges.stride;
    const Quorvant::WarpSource from =
        bottomUp ? Quorvant::MakeWarpSource(source.FloatRow(s.height - 1), -source.stride, s.width, s.height, edgeFirst,
                                            edgeStride)
                 : Quorvant::MakeWarpSource(source.First(), source.stride, s.width, s.height, edgeFirst, edgeStride);
    const float strength = in.Pick(kStrength);
    for (std::uint32_t y = 0; y < s.height; ++y)
        t.warpRow(field.FloatRow(y), out.FloatRow(y), s.width, y, from, strength);
    return out.bytes;
}

inline std::vector<std::uint8_t> BgrToLab(const KernelTable& t, KernelShape s, std::uint32_t seed)
{
    KernelInputs in(seed);
    Rows src = in.Bytes(s.width * 3, s.height);
    Rows out(s.width * 3 * sizeof(float), s.height);
    for (std::size_t y = 0; y < s.height; ++y)
        t.bgrToLabRow(src.Row(y), out.FloatRow(y), s.width);
    return out.bytes;
}

inline std::vector<std::uint8_t> LabToBgr(const KernelTable& t, KernelShape s, std::uint32_t seed)
{
    KernelInputs in(seed);
    Rows src = in.Floats(s.width * 3, s.height, -130.0f, 130.0f, kByteOutputSpecials);
    Rows out(s.width * 3, s.height);
    for (std::size_t y = 0; y < s.height; ++y)
        t.labToBgrRow(src.FloatRow(y), out.Row(y), s.width);
    return out.bytes;
}

inline std::vector<std::uint8_t> ScaleToBytes(const KernelTable& t, KernelShape s, std::uint32_t seed)
{
    KernelInputs in(seed);
    const std::size_t samples = s.width * (1 + seed % 4);
    Rows src = in.Floats(samples, s.height, -0.5f, 1.5f, kByteOutputSpecials);
    Rows out(samples, s.height);
    for (std::size_t y = 0; y < s.height; ++y)
        t.scaleToBytesRow(src.FloatRow(y), out.Row(y), samples);
    return out.bytes;
}

inline std::vector<std::uint8_t> LightnessToGrey(const KernelTable& t, KernelShape s, std::uint32_t seed)
{
    KernelInputs in(seed);
    const std::size_t channels = seed % 2 ? 3 : 1;
    Rows src = in.Floats(s.width, s.height, -20.0f, 130.0f, kByteOutputSpecials);
    Rows out(s.width * channels, s.height);
    for (std::size_t y = 0; y < s.height; ++y)
        t.lightnessToGreyRow(src.FloatRow(y), out.Row(y), s.width, channels);
    return out.bytes;
}

inline std::vector<std::uint8_t> MultiplyLightness(const KernelTable& t, KernelShape s, std::uint32_t seed)
{
    KernelInputs in(seed);
    Rows edges = in.Floats(s.width, s.height, 0.0f, 100.0f, {0.0f, 100.0f});
    Rows picture = in.Lab(s.width, s.height);
    for (std::size_t y = 0; y < s.height; ++y)
        t.multiplyLightnessRow(edges.FloatRow(y), picture.FloatRow(y), s.width);
    return picture.bytes;
}

inline std::vector<std::uint8_t> FirstChannel(const KernelTable& t, KernelShape s, std::uint32_t seed)
{
    KernelInputs in(seed);
    Rows src = in.Lab(s.width, s.height);
    Rows out(s.width * sizeof(float), s.height);
    for (std::size_t y = 0; y < s.height; ++y)
        t.firstChannelRow(src.FloatRow(y), out.FloatRow(y), s.width);
    return out.bytes;
}

inline std::vector<std::uint8_t> MergedLightness(const KernelTable& t, KernelShape s, std::uint32_t seed)
{
    KernelInputs in(seed);
    Rows edges = in.Floats(s.width, s.height, 0.0f, 100.0f, {0.0f, 100.0f});
    Rows picture = in.Lab(s.width, s.height);
    Rows out(s.width * sizeof(float), s.height);
    for (std::size_t y = 0; y < s.height; ++y)
        t.mergedLightnessRow(edges.FloatRow(y), picture.FloatRow(y), out.FloatRow(y), s.width);
    // The picture is read only: its bytes must come back as they were.
    out.bytes.insert(out.bytes.end(), picture.bytes.begin(), picture.bytes.end());
    return out.bytes;
}

inline std::vector<std::uint8_t> FillFloat(const KernelTable& t, KernelShape s, std::uint32_t seed)
{
    KernelInputs in(seed);
    const std::size_t channels = seed % 2 ? 3 : 1;
    const float value[3] = {in.Uniform(-100.0f, 100.0f), in.Uniform(-100.0f, 100.0f), in.Uniform(-100.0f, 100.0f)};
    Rows out(s.width * channels * sizeof(float), s.height);
    for (std::size_t y = 0; y < s.height; ++y)
        t.fillFloatRow(out.FloatRow(y), s.width, channels, value);
    return out.bytes;
}

inline std::vector<std::uint8_t> FillByte(const KernelTable& t, KernelShape s, std::uint32_t seed)
{
    KernelInputs in(seed);
    Rows value = in.Bytes(3, 1);
    Rows out(s.width * 3, s.height);
    for (std::size_t y = 0; y < s.height; ++y)
        t.fillByteRow(out.Row(y), s.width, value.Row(0));
    return out.bytes;
}

inline std::vector<std::uint8_t> Bitmap(const KernelTable& t, KernelShape s, std::uint32_t seed)
{
    KernelInputs in(seed);
    static const std::size_t kChannels[] = {3, 1, 4};
    const std::size_t channels = in.Pick(kChannels);
    Rows src = in.Bytes(s.width * channels, s.height);
    Rows out(s.width * 4, s.height);
    for (std::size_t y = 0; y < s.height; ++y)
        t.bitmapRow(src.Row(y), channels, out.Row(y), s.width);
    return out.bytes;
}

inline std::vector<std::uint8_t> ToBgr(const KernelTable& t, KernelShape s, std::uint32_t seed)
{
    KernelInputs in(seed);
    static const std::size_t kChannels[] = {3, 1, 4};
    const std::size_t channels = in.Pick(kChannels);
    const bool redFirst = (seed / 3) % 2 == 1;
    Rows src = in.Bytes(s.width * channels, s.height);
    Rows out(s.width * 3, s.height);
    for (std::size_t y = 0; y < s.height; ++y)
        t.toBgrRow(src.Row(y), channels, redFirst, out.Row(y), s.width);
    return out.bytes;
}

inline std::vector<std::uint8_t> SwapRedBlue(const KernelTable& t, KernelShape s, std::uint32_t seed)
{
    KernelInputs in(seed);
    Rows pixels = in.Bytes(s.width * 3, s.height);
    for (std::size_t y = 0; y < s.height; ++y)
        t.swapRedBlueRow(pixels.Row(y), s.width);
    return pixels.bytes;
}

inline std::vector<std::uint8_t> FirstByteNotBelow(const KernelTable& t, KernelShape s, std::uint32_t seed)
{
    KernelInputs in(seed);
    Rows bytes = in.Bytes(s.width, s.height);
    std::vector<std::uint8_t> found;
    for (std::size_t y = 0; y < s.height; ++y) {
        // Limits from "every byte is at or above" to "none is" (256).
        const unsigned limit = static_cast<unsigned>(in.Uniform(0.0f, 257.0f));
        const std::uint64_t at = t.firstByteNotBelow(bytes.Row(y), s.width, limit);
        for (int b = 0; b < 8; ++b)
            found.push_back(static_cast<std::uint8_t>(at >> (8 * b)));
    }
    return found;
}

// 16-bit samples, now and then 0 or 65535.
inline Rows Words(KernelInputs& in, std::size_t perRow, std::size_t rows)
{
    Rows r(perRow * sizeof(std::uint16_t), rows);
    for (std::size_t y = 0; y < rows; ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(r.Row(y));
        for (std::size_t i = 0; i < perRow; ++i) {
            const float u = in.Uniform(0.0f, 1.0f);
            row[i] = u < 0.05f ? 0 : u < 0.1f ? 65535 : static_cast<std::uint16_t>(in.Uniform(0.0f, 65536.0f));
        }
    }
    return r;
}

inline std::uint16_t* WordRow(Rows& r, std::size_t y) { return reinterpret_cast<std::uint16_t*>(r.Row(y)); }

inline std::vector<std::uint8_t> Bgr16ToLab(const KernelTable& t, KernelShape s, std::uint32_t seed)
{
    KernelInputs in(seed);
    Rows src = Words(in, s.width * 3, s.height);
    Rows out(s.width * 3 * sizeof(float), s.height);
    for (std::size_t y = 0; y < s.height; ++y)
        t.bgr16ToLabRow(WordRow(src, y), out.FloatRow(y), s.width);
    return out.bytes;
}

inline std::vector<std::uint8_t> LabToBgr16(const KernelTable& t, KernelShape s, std::uint32_t seed)
{
    KernelInputs in(seed);
    Rows src = in.Floats(s.width * 3, s.height, -130.0f, 130.0f, kByteOutputSpecials);
    Rows out(s.width * 3 * sizeof(std::uint16_t), s.height);
    for (std::size_t y = 0; y < s.height; ++y)
        t.labToBgr16Row(src.FloatRow(y), WordRow(out, y), s.width);
    return out.bytes;
}

inline std::vector<std::uint8_t> ScaleToWords(const KernelTable& t, KernelShape s, std::uint32_t seed)
{
    KernelInputs in(seed);
    static const float kFactor[] = {65535.0f, 655.35f};
    const std::size_t samples = s.width * (1 + seed % 4);
    Rows src = in.Floats(samples, s.height, -0.5f, 1.5f, kByteOutputSpecials);
    Rows out(samples * sizeof(std::uint16_t), s.height);
    const float factor = in.Pick(kFactor);
    for (std::size_t y = 0; y < s.height; ++y)
        t.scaleToWordsRow(src.FloatRow(y), WordRow(out, y), samples, factor);
    return out.bytes;
}

inline std::vector<std::uint8_t> WidenBytes(const KernelTable& t, KernelShape s, std::uint32_t seed)
{
    KernelInputs in(seed);
    const std::size_t samples = s.width * (1 + seed % 3);
    Rows src = in.Bytes(samples, s.height);
    Rows out(samples * sizeof(std::uint16_t), s.height);
    for (std::size_t y = 0; y < s.height; ++y)
        t.widenBytesRow(src.Row(y), WordRow(out, y), samples);
    return out.bytes;
}

inline std::vector<std::uint8_t> ToBgr16(const KernelTable& t, KernelShape s, std::uint32_t seed)
{
    KernelInputs in(seed);
    static const std::size_t kChannels[] = {3, 1, 4};
    const std::size_t channels = in.Pick(kChannels);
    const bool redFirst = (seed / 3) % 2 == 1;
    Rows src = Words(in, s.width * channels, s.height);
    Rows out(s.width * 3 * sizeof(std::uint16_t), s.height);
    for (std::size_t y = 0; y < s.height; ++y)
        t.toBgr16Row(WordRow(src, y), channels, redFirst, WordRow(out, y), s.width);
    return out.bytes;
}

inline std::vector<std::uint8_t> SwapRedBlue16(const KernelTable& t, KernelShape s, std::uint32_t seed)
{
    KernelInputs in(seed);
    Rows pixels = Words(in, s.width * 3, s.height);
    for (std::size_t y = 0; y < s.height; ++y)
        t.swapRedBlue16Row(WordRow(pixels, y), s.width);
    return pixels.bytes;
}

// The centre and surround blurs over tiles of sizes picked by the seed, down
// to one column and one row, so that tile edges fall at every distance from
// the picture's edges; each tile gets fresh scratch full of NaN, so a kernel
// that reads scratch it did not write, or another tile's, shows.
inline std::vector<std::uint8_t> GaussianPair(const KernelTable& t, KernelShape s, std::uint32_t seed)
{
    KernelInputs in(seed);
    // Centre and surround sigmas with a tile size: the stage's pair (the
    // surround 1.6 times the centre), one-tap kernels, few taps, a surround
    // narrower than the centre, kernels wider than the lines, whose taps are
    // cut to the line length.
    static const struct {
        float centre, surround;
        std::int64_t columns, rows;
    } kConfigs[] = {{60.0f, 96.0f, 128, 1000}, {2.0f, 3.2f, 7, 3},  {0.0f, 0.0f, 5, 1000},
                    {0.04f, 1.6f, 33, 17},     {3.0f, 1.0f, 16, 2}, {10.0f, 16.0f, 1, 1}};
    const auto& config = in.Pick(kConfigs);
    const std::size_t step = seed % 2 ? 3 : 1;
    Rows src = in.Floats(s.width * step, s.height, -10.0f, 110.0f);
    Rows centre(s.width * sizeof(float), s.height);
    Rows surround(s.width * sizeof(float), s.height);
    Quorvant::Filter1D centreFilter, surroundFilter;
    Build(centreFilter, config.centre);
    Build(surroundFilter, config.surround);
    std::vector<float> wide[4];
    const auto taps = [&](const Quorvant::Filter1D& f, std::uint64_t length, std::vector<float>& scratch) {
        const Quorvant::Filter1D::Taps k = f.TapsFor(length, scratch);
        return Quorvant::GaussianTaps{k.weights, k.n};
    };
    Quorvant::GaussianPairJob job{src.First(),
                                  src.stride,
                                  step,
                                  s.width,
                                  s.height,
                                  centre.FloatRow(0),
                                  centre.stride,
                                  surround.FloatRow(0),
                                  surround.stride,
                                  taps(centreFilter, s.width, wide[0]),
                                  taps(centreFilter, s.height, wide[1]),
                                  taps(surroundFilter, s.width, wide[2]),
                                  taps(surroundFilter, s.height, wide[3])};
    for (std::int64_t y0 = 0; y0 < s.height; y0 += config.rows)
        for (std::int64_t x0 = 0; x0 < s.width; x0 += config.columns) {
            const Quorvant::GaussianTile tile{x0, std::min<std::int64_t>(s.width, x0 + config.columns), y0,
                                              std::min<std::int64_t>(s.height, y0 + config.rows)};
            std::vector<float> scratch(Quorvant::GaussianPairScratch::For(job, tile.x1 - tile.x0).floats,
                                       std::numeric_limits<float>::quiet_NaN());
            t.gaussianPairTile(job, tile, scratch.data());
        }
    std::vector<std::uint8_t> bytes = std::move(centre.bytes);
    bytes.insert(bytes.end(), surround.bytes.begin(), surround.bytes.end());
    return bytes;
}

} // namespace detail

// Every entry of KernelTable, each with its case, in the table's order.
inline const std::vector<KernelCase>& KernelCases()
{
    static const std::vector<KernelCase> cases = {
        {"gaussianHorizontalRow", &detail::GaussianHorizontal},
        {"gaussianVerticalRow", &detail::GaussianVertical},
        {"bilateralHorizontalRow", &detail::BilateralHorizontal},
        {"bilateralVerticalTile", &detail::BilateralVertical},
        {"softQuantizeRow", &detail::SoftQuantize},
        {"softThresholdRow", &detail::SoftThreshold},
        {"warpMapRow", &detail::WarpMap},
        {"warpRow", &detail::Warp},
        {"bgrToLabRow", &detail::BgrToLab},
        {"labToBgrRow", &detail::LabToBgr},
        {"scaleToBytesRow", &detail::ScaleToBytes},
        {"lightnessToGreyRow", &detail::LightnessToGrey},
        {"multiplyLightnessRow", &detail::MultiplyLightness},
        {"firstChannelRow", &detail::FirstChannel},
        {"mergedLightnessRow", &detail::MergedLightness},
        {"fillFloatRow", &detail::FillFloat},
        {"fillByteRow", &detail::FillByte},
        {"bitmapRow", &detail::Bitmap},
        {"toBgrRow", &detail::ToBgr},
        {"swapRedBlueRow", &detail::SwapRedBlue},
        {"firstByteNotBelow", &detail::FirstByteNotBelow},
        {"bgr16ToLabRow", &detail::Bgr16ToLab},
        {"labToBgr16Row", &detail::LabToBgr16},
        {"scaleToWordsRow", &detail::ScaleToWords},
        {"widenBytesRow", &detail::WidenBytes},
        {"toBgr16Row", &detail::ToBgr16},
        {"swapRedBlue16Row", &detail::SwapRedBlue16},
        {"gaussianPairTile", &detail::GaussianPair},
    };
    return cases;
}

// Sizes from a single pixel up: odd widths and heights, lines shorter than a
// kernel and wider than any vector of samples, tall pictures for the
// vertical passes.
inline const std::vector<KernelShape>& KernelShapes()
{
    static const std::vector<KernelShape> shapes = {{1, 1}, {1, 6},  {6, 1},  {2, 2},  {3, 3},  {5, 7},
                                                    {7, 5}, {17, 9}, {33, 4}, {4, 33}, {67, 3}, {13, 70}};
    return shapes;
}

// Empty when candidate gives the reference's bytes on every size and seed;
// otherwise one line per disagreement, naming the size, the seed and the
// first byte that differs.
inline std::vector<std::string> KernelDisagreements(const KernelCase& c, const Quorvant::KernelTable& candidate,
                                                    const Quorvant::KernelTable& reference, std::uint32_t seeds = 6)
{
    std::vector<std::string> found;
    for (const KernelShape& shape : KernelShapes())
        for (std::uint32_t seed = 1; seed <= seeds; ++seed) {
            const std::vector<std::uint8_t> got = c.run(candidate, shape, seed);
            const std::vector<std::uint8_t> want = c.run(reference, shape, seed);
            if (got == want)
                continue;
            std::size_t at = 0;
            while (at < got.size() && at < want.size() && got[at] == want[at])
                ++at;
            found.push_back(std::string(c.entry) + " on " + std::to_string(shape.width) + "x" +
                            std::to_string(shape.height) + ", seed " + std::to_string(seed) +
                            ": first difference at byte " + std::to_string(at) + " of " + std::to_string(want.size()));
        }
    return found;
}

} // namespace QuorvantTest
