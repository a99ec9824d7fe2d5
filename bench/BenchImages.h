#pragma once
// The shared 1920 x 1080 benchmark picture, as 8-bit blue-green-red and as Lab,
// loaded once per run.
//
// Source: aloeL.jpg from ../shared/testdata (1282 x 1110), read with the engine's file layer,
// scaled uniformly by 1920 / 1282 with nearest-neighbour sampling (to
// 1920 x 1662) and cropped to the central 1080 rows. A real photograph keeps
// the bilateral range weights as varied as in use; a synthetic image would
// make them all equal or all zero.
#include <IL/il.h>
#include <IL/ilu.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/Image.h"
#include "io/ImageFile.h"
#include "kernels/PixelOps.h"

namespace QuorvantBench {

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
constexpr const char* kPhoto = "aloeL.jpg";

inline std::string PhotoPath() { return std::string(QUORVANT_SOURCE_DIR) + "/../shared/testdata/" + kPhoto; }

namespace detail {

inline std::unique_ptr<Quorvant::Image> LoadScaledBgr()
{
    ilInit();
    iluInit();
    std::uint32_t w = 0, h = 0;
    std::int32_t stride = 0;
    std::uint8_t channels = 0;
    unsigned char* pixels = nullptr;
    if (Quorvant::LoadImageFile(PhotoPath().c_str(), w, h, stride, channels, pixels, true) != Quorvant::fr_ok)
        return nullptr;

    // Uniform scale to the full width, then the middle kHeight rows.
    const double scale = static_cast<double>(w) / kWidth;
    const double scaledHeight = h / scale;
    const double top = (scaledHeight - kHeight) / 2.0;
    auto image = std::make_unique<Quorvant::Image>("bench", Quorvant::ct_rgb);
    image->Allocate(Quorvant::Image::t_byte, 3, kWidth, kHeight, nullptr);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        auto sy = static_cast<std::uint32_t>((y + top + 0.5) * scale);
        sy = std::min(sy, h - 1);
        const unsigned char* in = pixels + static_cast<std::size_t>(stride) * sy;
        unsigned char* out = image->Row(y);
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const std::uint32_t sx = std::min(static_cast<std::uint32_t>((x + 0.5) * scale), w - 1);
            std::memcpy(out + 3 * x, in + 3 * sx, 3);
        }
    }
    std::free(pixels);
    return image;
}

} // namespace detail

// Null when the shared photo is missing.
inline const Quorvant::Image* BenchBgr()
{
    static const std::unique_ptr<Quorvant::Image> image = detail::LoadScaledBgr();
    return image.get();
}

inline const Quorvant::Image* BenchLab()
{
    static const std::unique_ptr<Quorvant::Image> image = [] {
        const Quorvant::Image* bgr = BenchBgr();
        if (!bgr)
            return std::unique_ptr<Quorvant::Image>();
        auto lab = std::make_unique<Quorvant::Image>("Lab", Quorvant::ct_lab);
        Quorvant::ConvertBgrToLab(*bgr, *lab);
        return lab;
    }();
    return image.get();
}

// Skips the case with a message when the picture is missing; true when it may run.
inline bool RequirePicture(benchmark::State& state)
{
    if (BenchLab())
        return true;
    state.SkipWithError(("shared test photo not found: " + PhotoPath()).c_str());
    return false;
}

// Megapixels of the benchmark picture processed per second.
inline void ReportMegapixels(benchmark::State& state)
{
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                                                benchmark::Counter::kIsRate);
}

} // namespace QuorvantBench
