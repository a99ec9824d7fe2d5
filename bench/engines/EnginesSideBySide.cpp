// Engines side by side: the same frames run through 1, 2, 4 ... engines, each
// on a thread of its own, all sharing the library's one worker pool. Prints
// frames a second for each count and the ratio to one engine, measured in the
// same run. The library is loaded with dlopen from the path given, so the
// same program can time another build of it.
//
//   quorvant-engines-bench LIBRARY PICTURE [WIDTHxHEIGHT] [FRAMES] [ENGINES,...]
//
// The picture is tiled to the frame size (default 1920x1080); every frame is
// handed to an engine from memory, which runs the whole graph on it with the
// default look, as a video's frames are. The engines' diagnostic lines are
// dropped; the table goes to standard output.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QuorvantEngine.h"

namespace {

void* g_library = nullptr;

template <typename Fn>
Fn Sym(const char* name)
{
    void* sym = dlsym(g_library, name);
    if (!sym) {
        std::fprintf(stderr, "quorvant-engines-bench: the library has no %s\n", name);
        std::exit(2);
    }
    return reinterpret_cast<Fn>(sym);
}

#define QVT_SYM(name) const auto name = Sym<decltype(&::name)>(#name)

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> bgr; // packed rows
};

void TakePicture(int width, int height, unsigned char* pixels, int stride, int channels, uintptr_t user)
{
    Picture& p = *reinterpret_cast<Picture*>(user);
    p.width = width;
    p.height = height;
    p.bgr.resize(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                p.bgr[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
                    pixels[static_cast<std::size_t>(y) * stride + x * channels + c];
}

void Ignore(int, int, unsigned char*, int, int, uintptr_t) {}

std::vector<int> Counts(const char* text)
{
    std::vector<int> counts;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        if (std::atoi(item.c_str()) > 0)
            counts.push_back(std::atoi(item.c_str()));
    return counts;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: quorvant-engines-bench LIBRARY PICTURE [WIDTHxHEIGHT] [FRAMES] [ENGINES,...]\n");
        return 2;
    }
    int width = 1920, height = 1080;
    if (argc > 3 && std::sscanf(argv[3], "%dx%d", &width, &height) != 2) {
        std::fprintf(stderr, "quorvant-engines-bench: '%s' is not WIDTHxHEIGHT\n", argv[3]);
        return 2;
    }
    const int frames = argc > 4 ? std::atoi(argv[4]) : 48;
    const std::vector<int> engineCounts = Counts(argc > 5 ? argv[5] : "1,2,4,8");
    // The table keeps standard output; the engines print to /dev/null.
    std::fflush(stdout);
    std::FILE* table = fdopen(dup(1), "w");
    const int null = open("/dev/null", O_WRONLY);
    if (!table || null < 0 || dup2(null, 1) < 0) {
        std::fprintf(stderr, "quorvant-engines-bench: could not set standard output aside\n");
        return 2;
    }
    close(null);
    g_library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!g_library) {
        std::fprintf(stderr, "quorvant-engines-bench: %s\n", dlerror());
        return 2;
    }
    QVT_SYM(qvtCreateEngine);
    QVT_SYM(qvtDestroyEngine);
    QVT_SYM(qvtEngineLoadImage);
    QVT_SYM(qvtEngineGetImageViaCallback);
    QVT_SYM(qvtEngineLoadImageFromMemory);
    QVT_SYM(qvtEngineSetCopyOutFn);

    // The frame: the picture's own pixels, tiled.
    Picture source;
    {
        qvtEngine* e = qvtCreateEngine();
        if (!e || qvtEngineLoadImage(e, argv[2]) != 1 ||
            qvtEngineGetImageViaCallback(e, "LoadProcess", 0, &TakePicture, reinterpret_cast<uintptr_t>(&source)) !=
                1) {
            std::fprintf(stderr, "quorvant-engines-bench: could not read %s\n", argv[2]);
            return 1;
        }
        qvtDestroyEngine(e);
    }
    std::vector<unsigned char> frame(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::memcpy(
                &frame[(static_cast<std::size_t>(y) * width + x) * 3],
                &source.bgr[(static_cast<std::size_t>(y % source.height) * source.width + x % source.width) * 3], 3);

    std::fprintf(table, "engines side by side: %d frames of %d x %d, default look, QUORVANT_THREADS=%s\n", frames,
                 width, height, std::getenv("QUORVANT_THREADS") ? std::getenv("QUORVANT_THREADS") : "(all cores)");
    std::fprintf(table, "%8s %10s %10s %8s\n", "engines", "seconds", "frames/s", "ratio");
    double single = 0;
    for (const int count : engineCounts) {
        std::vector<qvtEngine*> engines;
        for (int i = 0; i < count; ++i) {
            engines.push_back(qvtCreateEngine());
            qvtEngineSetCopyOutFn(engines.back(), &Ignore, 0);
        }
        std::atomic<int> next{0}, failed{0};
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (int i = 0; i < count; ++i)
            threads.emplace_back([&, i] {
                while (next.fetch_add(1) < frames)
                    if (qvtEngineLoadImageFromMemory(engines[static_cast<std::size_t>(i)], frame.data(), width, height,
                                                     width * 3, QVT_BGR) != 1)
                        ++failed;
            });
        for (std::thread& t : threads)
            t.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (qvtEngine* e : engines)
            qvtDestroyEngine(e);
        const double rate = frames / seconds;
        if (single == 0)
            single = rate;
        std::fprintf(table, "%8d %10.3f %10.2f %8.2f%s\n", count, seconds, rate, rate / single,
                     failed.load() ? "  (frames failed)" : "");
        std::fflush(table);
    }
    dlclose(g_library);
    std::fclose(table);
    return 0;
}
