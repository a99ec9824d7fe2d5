#pragma once
// The 1920 x 1080 benchmark picture, as 8-bit blue-green-red and as Lab,
// loaded once per run.
//
// Source: tests/photos/rocket.jpg (640 x 427), read with the engine's file
// layer and tiled 3 across and 3 down, every other tile mirrored so that the
// tiles meet without a seam, then cut to the top 1080 rows. The width is
// exactly three tiles, so no pixel is scaled or invented. A real photograph
// keeps the bilateral range weights as varied as in use; a synthetic image
// would make them all equal or all zero.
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
#include "io/ImageLibrary.h"
#include "kernels/color/PixelOps.h"

namespace QuorvantBench {

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
constexpr const char* kPhoto = "tests/photos/rocket.jpg";

inline std::string PhotoPath() { return std::string(QUORVANT_SOURCE_DIR) + "/" + kPhoto; }

namespace detail {

inline std::unique_ptr<Quorvant::Image> LoadTiledBgr()
{
    Quorvant::StartImageLibrary();
    std::uint32_t w = 0, h = 0;
    std::int32_t stride = 0;
    std::uint8_t channels = 0;
    unsigned char* pixels = nullptr;
    if (Quorvant::LoadImageFile(PhotoPath().c_str(), w, h, stride, channels, pixels, true) != Quorvant::fr_ok)
        return nullptr;

    // Tile k along an axis reads the photo forwards when k is even and
    // backwards when it is odd.
    auto mirrored = [](std::uint32_t i, std::uint32_t n) {
        const std::uint32_t k = i / n, r = i % n;
        return k % 2 == 0 ? r : n - 1 - r;
    };
    auto image = std::make_unique<Quorvant::Image>("bench", Quorvant::ct_rgb);
    image->Allocate(Quorvant::Image::t_byte, 3, kWidth, kHeight, nullptr);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        const unsigned char* in = pixels + static_cast<std::size_t>(stride) * mirrored(y, h);
        unsigned char* out = image->Row(y);
        for (std::uint32_t x = 0; x < kWidth; ++x)
            std::memcpy(out + 3 * x, in + 3 * mirrored(x, w), 3);
    }
    std::free(pixels);
    return image;
}

} // namespace detail

// Null when the photo cannot be read.
inline const Quorvant::Image* BenchBgr()
{
    static const std::unique_ptr<Quorvant::Image> image = detail::LoadTiledBgr();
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
    state.SkipWithError(("benchmark photo could not be read: " + PhotoPath()).c_str());
    return false;
}

// Megapixels of the benchmark picture processed per second.
inline void ReportMegapixels(benchmark::State& state)
{
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                                                benchmark::Counter::kIsRate);
}

} // namespace QuorvantBench
