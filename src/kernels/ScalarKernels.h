#pragma once
// The scalar row kernels, by name: the reference implementation of every
// entry of KernelTable (see there for what each computes). Each is a plain
// loop in single precision in the order of its definition.
#include <cstddef>
#include <cstdint>

#include "kernels/gaussian/GaussianPairJob.h"
#include "kernels/KernelTypes.h"

namespace Quorvant::Scalar {

// GaussianRows.cpp
void GaussianHorizontalRow(const float* in, std::size_t pixelStep, float* out, std::int64_t length, const float* taps,
                           std::int64_t n);
void GaussianVerticalRow(const float* src, std::ptrdiff_t srcStride, std::size_t pixelStep, std::int64_t rows,
                         std::int64_t row, float* out, std::size_t width, const float* taps, std::int64_t n);

// BilateralRows.cpp
void BilateralHorizontalRow(const float* in, float* out, std::int64_t length, const float* taps, std::int64_t n,
                            float c);
void BilateralVerticalTile(const float* src, std::ptrdiff_t srcStride, std::int64_t rows, std::int64_t y0,
                           std::int64_t y1, std::size_t x0, std::size_t x1, float* dst, std::ptrdiff_t dstStride,
                           const float* taps, std::int64_t n, float c);

// QuantizeRows.cpp
void SoftQuantizeRow(const float* above, const float* row, const float* below, float* out, std::size_t width,
                     const QuantizeBands& bands);
void SoftThresholdRow(const float* center, const float* surround, float* edges, std::size_t width,
                      const ThresholdCurve& curve);

// WarpRows.cpp
void WarpMapRow(const float* above, const float* row, const float* below, float* map, std::size_t width);
void WarpRow(const float* field, float* out, std::size_t width, std::uint32_t y, const WarpSource& source,
             float strength);

// ColorRows.cpp
void BgrToLabRow(const std::uint8_t* bgr, float* lab, std::size_t width);
void LabToBgrRow(const float* lab, std::uint8_t* bgr, std::size_t width);

// DisplayRows.cpp
void ScaleToBytesRow(const float* in, std::uint8_t* out, std::size_t samples);
void LightnessToGreyRow(const float* lightness, std::uint8_t* grey, std::size_t width, std::size_t channels);
void MultiplyLightnessRow(const float* edges, float* lab, std::size_t width);
void FirstChannelRow(const float* in, float* out, std::size_t width);
void MergedLightnessRow(const float* edges, const float* lab, float* out, std::size_t width);
void FillFloatRow(float* row, std::size_t width, std::size_t channels, const float* value);
void FillByteRow(std::uint8_t* row, std::size_t width, const std::uint8_t* value);

// ByteRows.cpp
void BitmapRow(const std::uint8_t* in, std::size_t channels, std::uint8_t* out, std::size_t width);
void ToBgrRow(const std::uint8_t* in, std::size_t channels, bool redFirst, std::uint8_t* out, std::size_t width);
void SwapRedBlueRow(std::uint8_t* bgr, std::size_t width);
std::size_t FirstByteNotBelow(const std::uint8_t* bytes, std::size_t count, unsigned limit);

// WideRows.cpp
void Bgr16ToLabRow(const std::uint16_t* bgr, float* lab, std::size_t width);
void LabToBgr16Row(const float* lab, std::uint16_t* bgr, std::size_t width);
void ScaleToWordsRow(const float* in, std::uint16_t* out, std::size_t samples, float factor);
void WidenBytesRow(const std::uint8_t* in, std::uint16_t* out, std::size_t samples);
void ToBgr16Row(const std::uint16_t* in, std::size_t channels, bool redFirst, std::uint16_t* out, std::size_t width);
void SwapRedBlue16Row(std::uint16_t* bgr, std::size_t width);

// GaussianPairRows.cpp
void GaussianPairTile(const GaussianPairJob& job, const GaussianTile& tile, float* scratch);

} // namespace Quorvant::Scalar
