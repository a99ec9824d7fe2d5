#pragma once
// Every pixel loop of the engine as a row kernel over plain pointers and
// sizes, reached through one table. The table is chosen once, when it is
// first asked for: today it holds the scalar kernels (ScalarKernels.h), and
// faster variants for the processor at hand take their entries' places.
// Every variant must give the scalar kernels' results bit for bit; the
// scalar table stays available as the reference they are tested against
// (tests/test_kernel_table.cpp runs every variant of KernelVariants()).
//
// Conventions: strides are in bytes, as Image keeps them, and may be
// negative; a row kernel writes only the samples it is given (never row
// padding) and reads only what its definition names. Taps point at the first
// of 2n + 1 weights, the centre at taps[n].
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernels/gaussian/GaussianPairJob.h"
#include "kernels/KernelTypes.h"

namespace Quorvant {

struct KernelTable {
    // Gaussian pass along a row: out[p] for p < length from channel 0 of
    // in (pixels pixelStep floats apart); the window is cut off at the ends
    // of the line and renormalised there, the interior is not divided.
    void (*gaussianHorizontalRow)(const float* in, std::size_t pixelStep, float* out, std::int64_t length,
                                  const float* taps, std::int64_t n);
    // Gaussian pass along the columns: destination row `row` of width samples
    // from channel 0 of the rows of src (rows of them, srcStride bytes apart).
    void (*gaussianVerticalRow)(const float* src, std::ptrdiff_t srcStride, std::size_t pixelStep, std::int64_t rows,
                                std::int64_t row, float* out, std::size_t width, const float* taps, std::int64_t n);
    // Bilateral pass along a row of length Lab pixels; c = -1 / (2 sigmaR^2),
    // the taps finite.
    void (*bilateralHorizontalRow)(const float* in, float* out, std::int64_t length, const float* taps, std::int64_t n,
                                   float c);
    // Bilateral pass along the columns over a tile: columns [x0, x1) of
    // destination rows [y0, y1) (Lab pixels; dst points at row 0, rows
    // dstStride bytes apart) from the rows of src (rows of them). The taps
    // are finite.
    void (*bilateralVerticalTile)(const float* src, std::ptrdiff_t srcStride, std::int64_t rows, std::int64_t y0,
                                  std::int64_t y1, std::size_t x0, std::size_t x1, float* dst, std::ptrdiff_t dstStride,
                                  const float* taps, std::int64_t n, float c);

    // One interior row of the soft quantization of Lab pixels: row and its
    // neighbours above and below give out; its first and last pixels are copied.
    void (*softQuantizeRow)(const float* above, const float* row, const float* below, float* out, std::size_t width,
                            const QuantizeBands& bands);
    // One row of the edge image from the centre and surround blurs.
    void (*softThresholdRow)(const float* center, const float* surround, float* edges, std::size_t width,
                             const ThresholdCurve& curve);
    // One interior row of the warp field (gx, gy, 0) from three rows of
    // lightness; width is at least 3, the first and last pixels repeat
    // their inner neighbours.
    void (*warpMapRow)(const float* above, const float* row, const float* below, float* map, std::size_t width);
    // Row y of the warped picture: each pixel resampled bilinearly from source
    // at its position pushed by strength times its field (3 floats a pixel),
    // the lightness of every tap merged with the source's edges if it has them.
    void (*warpRow)(const float* field, float* out, std::size_t width, std::uint32_t y, const WarpSource& source,
                    float strength);

    // 8-bit blue, green, red -> Lab, and back.
    void (*bgrToLabRow)(const std::uint8_t* bgr, float* lab, std::size_t width);
    void (*labToBgrRow)(const float* lab, std::uint8_t* bgr, std::size_t width);
    // samples floats of 0 .. 1 -> bytes (times 255, truncated, clamped).
    void (*scaleToBytesRow)(const float* in, std::uint8_t* out, std::size_t samples);
    // Lightness (0 .. 100) -> grey bytes, 100 giving 255; each pixel's byte
    // written channels times. The one way lightness is shown.
    void (*lightnessToGreyRow)(const float* lightness, std::uint8_t* grey, std::size_t width, std::size_t channels);
    // L <- E * L * 0.01 for width Lab pixels; a and b untouched.
    void (*multiplyLightnessRow)(const float* edges, float* lab, std::size_t width);
    // Channel 0 of width pixels of 3 floats.
    void (*firstChannelRow)(const float* in, float* out, std::size_t width);
    // The lightness multiplyLightnessRow would leave in width Lab pixels,
    // E * L * 0.01, into a row of its own; lab is not changed.
    void (*mergedLightnessRow)(const float* edges, const float* lab, float* out, std::size_t width);
    // Every pixel of a row of 1 or 3 floats, or of 3 bytes, set to value.
    void (*fillFloatRow)(float* row, std::size_t width, std::size_t channels, const float* value);
    void (*fillByteRow)(std::uint8_t* row, std::size_t width, const std::uint8_t* value);

    // Display bytes of 1, 3 or 4 channels -> 4 bytes a pixel: blue, green,
    // red, 0 (grey three times for 1 channel; 4 channels as they are).
    void (*bitmapRow)(const std::uint8_t* in, std::size_t channels, std::uint8_t* out, std::size_t width);
    // Pixels of 1, 3 or 4 bytes -> 3 bytes, blue first: grey three times,
    // red first reordered, alpha dropped.
    void (*toBgrRow)(const std::uint8_t* in, std::size_t channels, bool redFirst, std::uint8_t* out, std::size_t width);
    // Exchanges bytes 0 and 2 of width pixels of 3 bytes, in place.
    void (*swapRedBlueRow)(std::uint8_t* bgr, std::size_t width);
    // The position of the first byte that is not below limit, count if none.
    std::size_t (*firstByteNotBelow)(const std::uint8_t* bytes, std::size_t count, unsigned limit);

    // Pictures of 16 bits a sample. Blue, green, red -> Lab and back, by the
    // 8-bit rules with 65535 for 255.
    void (*bgr16ToLabRow)(const std::uint16_t* bgr, float* lab, std::size_t width);
    void (*labToBgr16Row)(const float* lab, std::uint16_t* bgr, std::size_t width);
    // samples floats times factor -> 16 bits (truncated, clamped).
    void (*scaleToWordsRow)(const float* in, std::uint16_t* out, std::size_t samples, float factor);
    // samples bytes -> 16 bits (v * 257).
    void (*widenBytesRow)(const std::uint8_t* in, std::uint16_t* out, std::size_t samples);
    // toBgrRow and swapRedBlueRow for 16-bit samples.
    void (*toBgr16Row)(const std::uint16_t* in, std::size_t channels, bool redFirst, std::uint16_t* out,
                       std::size_t width);
    void (*swapRedBlue16Row)(std::uint16_t* bgr, std::size_t width);

    // The centre and surround blurs of one tile (GaussianPairJob.h); scratch
    // holds GaussianPairScratch::For(job, tile columns).floats floats, aligned
    // to 64 bytes, that only this call uses.
    void (*gaussianPairTile)(const GaussianPairJob& job, const GaussianTile& tile, float* scratch);
};

// The table the engine uses.
const KernelTable& Kernels();

// The scalar kernels: the reference every other variant is compared with.
const KernelTable& ScalarKernelTable();

// Every table this build holds that the processor can run, the scalar one
// first, with a name for test reports.
struct KernelVariant {
    const char* name;
    const KernelTable* table;
};
std::vector<KernelVariant> KernelVariants();

} // namespace Quorvant
