// PNG encoding of an abstraction at 4K: the hosts' picture layer (libvips at
// zlib level 1 with the "up" filter) against DevIL's PNG writer, which the
// command used before. Each case reports the file's size in
// bytes a pixel (counter "bytes_per_pixel"), so speed and size show together.
//
// The picture: the file QUORVANT_BENCH_PICTURE names (bench/command_bench.sh
// sets it to the command's own abstraction of a 4K photo), else a stand-in:
// the shared 1920 x 1080 benchmark photo (BenchImages.h) with every sample
// cut to 8 levels, like the flat bands of an abstraction, tiled 2 x 2 to
// 3840 x 2160.
#include <IL/il.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchImages.h"
#include "LinkedEngineFiles.h"
#include "PictureEncode.h"
#include "io/ImageEncode.h"
#include "io/ImageFile.h"

namespace {

// The picture layer asks the linked engine for the threads its PNG deflate
// runs on, as it asks the loaded library in the command.
[[maybe_unused]] const bool kEngineFilesInUse = (quorvant::UseLinkedEngineFiles(), true);

quorvant::Picture PictureFromFile(const char* path)
{
    quorvant::Picture p;
    std::uint32_t w = 0, h = 0;
    std::int32_t stride = 0;
    std::uint8_t channels = 0;
    unsigned char* pixels = nullptr;
    ilInit();
    if (Quorvant::LoadImageFile(path, w, h, stride, channels, pixels, true) != Quorvant::fr_ok)
        return p;
    p.width = static_cast<int>(w);
    p.height = static_cast<int>(h);
    p.colour.resize(p.RowBytes() * h);
    for (std::uint32_t y = 0; y < h; ++y)
        std::memcpy(p.colour.data() + p.RowBytes() * y, pixels + static_cast<std::size_t>(stride) * y, p.RowBytes());
    std::free(pixels);
    return p;
}

const quorvant::Picture& AbstractionAt4K()
{
    static const quorvant::Picture picture = [] {
        if (const char* path = std::getenv("QUORVANT_BENCH_PICTURE"))
            return PictureFromFile(path);
        quorvant::Picture p;
        const Quorvant::Image* shared = QuorvantBench::BenchBgr();
        if (!shared)
            return p;
        const Quorvant::Image& bgr = *shared;
        p.width = 2 * static_cast<int>(bgr.width);
        p.height = 2 * static_cast<int>(bgr.height);
        p.colour.resize(p.RowBytes() * p.height);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                for (int c = 0; c < 3; ++c) {
                    const unsigned char v =
                        bgr.Row(static_cast<std::uint32_t>(y % bgr.height))[3 * (x % bgr.width) + c];
                    p.colour[p.RowBytes() * y + 3 * x + c] = static_cast<unsigned char>(v / 32 * 32 + 16);
                }
        return p;
    }();
    return picture;
}

// Encodes the 4K abstraction again and again through the picture layer, with
// its bytes a pixel as a counter.
void EncodeThroughPictureLayer(benchmark::State& state, const char* format, const quorvant::OutputSettings& settings)
{
    const quorvant::Picture& picture = AbstractionAt4K();
    if (picture.colour.empty()) {
        state.SkipWithError("no picture: neither QUORVANT_BENCH_PICTURE nor the shared test photo");
        return;
    }
    std::vector<unsigned char> bytes;
    std::string why;
    for (auto _ : state) {
        if (!quorvant::EncodePicture(picture, format, settings, bytes, why))
            state.SkipWithError(why.c_str());
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["bytes_per_pixel"] = static_cast<double>(bytes.size()) / (picture.width * picture.height);
}

void PngThroughPictureLayer(benchmark::State& state)
{
    EncodeThroughPictureLayer(state, "png", quorvant::OutputSettings());
}
BENCHMARK(PngThroughPictureLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The layer's PNG encoder at zlib level, libvips filter and deflate threads
// given as the case's arguments (threads 0: as many as the engine's loops
// use), and its JPEG encoder at the command's default quality beside it.
void PngLevelFilterThreads(benchmark::State& state)
{
    quorvant::OutputSettings settings;
    settings.pngLevel = static_cast<int>(state.range(0));
    settings.pngFilter = static_cast<int>(state.range(1));
    settings.pngThreads = static_cast<int>(state.range(2));
    EncodeThroughPictureLayer(state, "png", settings);
}
// Filters: 0x10 sub, 0x20 up, 0x80 paeth, 0xF8 all (libpng's choice per row).
BENCHMARK(PngLevelFilterThreads)
    ->ArgNames({"level", "filter", "threads"})
    ->ArgsProduct({{1, 2, 3, 6}, {0x10, 0x20, 0x80, 0xF8}, {0}})
    ->Args({1, 0x10, 1})
    ->Args({1, 0x20, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void JpegThroughPictureLayer(benchmark::State& state)
{
    EncodeThroughPictureLayer(state, "jpg", quorvant::OutputSettings());
}
BENCHMARK(JpegThroughPictureLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

void PngWithDevIL(benchmark::State& state)
{
    const quorvant::Picture& picture = AbstractionAt4K();
    if (picture.colour.empty()) {
        state.SkipWithError("no picture: neither QUORVANT_BENCH_PICTURE nor the shared test photo");
        return;
    }
    ilInit();
    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    ilTexImage(picture.width, picture.height, 1, 3, IL_BGR, IL_UNSIGNED_BYTE,
               const_cast<unsigned char*>(picture.colour.data()));
    std::vector<unsigned char> bytes;
    for (auto _ : state) {
        if (Quorvant::EncodeBoundImage("picture.png", bytes) != 0)
            state.SkipWithError("DevIL could not encode the picture");
        benchmark::DoNotOptimize(bytes.data());
    }
    ilBindImage(0);
    ilDeleteImages(1, &image);
    state.counters["bytes_per_pixel"] = static_cast<double>(bytes.size()) / (picture.width * picture.height);
}
BENCHMARK(PngWithDevIL)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
