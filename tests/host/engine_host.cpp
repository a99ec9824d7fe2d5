// A scriptable host for the engine library, used by the tests: it loads the
// shared library with dlopen, as hosts do, and runs the commands given on its
// command line in order. Its own result lines start with "= " and share
// standard output with the engine's diagnostics, so the order of both shows.
#include <dlfcn.h>
#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QuorvantEngine.h"

namespace {

void* g_library = nullptr;
int g_callbacks = 0;

template <typename Fn>
Fn Sym(const char* name)
{
    void* sym = dlsym(g_library, name);
    if (!sym) {
        std::printf("= missing symbol %s\n", name);
        std::fflush(stdout);
        std::exit(3);
    }
    return reinterpret_cast<Fn>(sym);
}

// A checksum of the meaningful bytes of a picture (row padding excluded).
std::uint32_t Checksum(const unsigned char* pixels, int width, int height, int stride, int channels)
{
    std::uint32_t sum = 2166136261u;
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < width * channels; ++i)
            sum = (sum ^ pixels[static_cast<std::size_t>(y) * stride + i]) * 16777619u;
    return sum;
}

void PrintPicture(const char* what, int width, int height, unsigned char* pixels, int stride, int channels,
                  uintptr_t user)
{
    std::printf("= %s %d x %d stride %d channels %d user %lu sum %08x\n", what, width, height, stride, channels,
                static_cast<unsigned long>(user), pixels ? Checksum(pixels, width, height, stride, channels) : 0u);
}

void OnPicture(int width, int height, unsigned char* pixels, int stride, int channels, uintptr_t user)
{
    ++g_callbacks;
    PrintPicture("callback", width, height, pixels, stride, channels, user);
}

void OnFetched(int width, int height, unsigned char* pixels, int stride, int channels, uintptr_t user)
{
    PrintPicture("fetched", width, height, pixels, stride, channels, user);
}

// Writes the picture to a binary PPM (for reference comparisons).
const char* g_dumpPath = nullptr;
void OnDump(int width, int height, unsigned char* pixels, int stride, int channels, uintptr_t)
{
    std::FILE* f = std::fopen(g_dumpPath, "wb");
    if (!f)
        return;
    std::fprintf(f, "P6\n%d %d\n255\n", width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = pixels + static_cast<std::size_t>(y) * stride + x * channels;
            const unsigned char rgb[3] = {p[2], p[1], p[0]};
            std::fwrite(rgb, 1, 3, f);
        }
    std::fclose(f);
}

// Writes a 16-bit picture as "WIDTH HEIGHT CHANNELS\n" and its packed samples.
void OnDump16(int width, int height, const uint16_t* pixels, int stride, int channels, uintptr_t)
{
    std::FILE* f = std::fopen(g_dumpPath, "wb");
    if (!f)
        return;
    std::fprintf(f, "%d %d %d\n", width, height, channels);
    for (int y = 0; y < height; ++y)
        std::fwrite(reinterpret_cast<const unsigned char*>(pixels) + static_cast<std::size_t>(y) * stride, 2,
                    static_cast<std::size_t>(width) * channels, f);
    std::fclose(f);
}

// Several threads calling at once. Each keeps calling a mix of functions
// (setters that run a wave, getters) until enough calls were made and some
// were refused, or a generous limit is reached; a refused call returns 0,
// every call here returns 1 when admitted.
void CallFromThreads(int threads, int minimumCalls)
{
    using SetFloat = int (*)(const char*, float);
    using GetText = int (*)(const char*, char*, int);
    using GetSize = int (*)(int*, int*, int*);
    using SetBool = int (*)(const char*, int);
    const auto setFloat = Sym<SetFloat>("qvtSetParameterFloat");
    const auto getText = Sym<GetText>("qvtGetParameter");
    const auto getSize = Sym<GetSize>("qvtGetImageSize");
    const auto setBool = Sym<SetBool>("qvtSetParameterBool");
    std::atomic<int> calls{0}, refused{0}, ready{0};
    auto work = [&](int id) {
        ++ready;
        while (ready.load() < threads)
            std::this_thread::yield();
        for (int n = 0; n < 20 * minimumCalls && (calls.load() < minimumCalls || refused.load() < threads); ++n) {
            char buffer[64];
            int w, h, bpp;
            int r = 0;
            switch ((n + id) % 4) {
            case 0: r = setFloat("BilatSigmaV", n % 2 ? 5.0f : 4.0f); break;
            case 1: r = getText("DoGSigma", buffer, sizeof buffer); break;
            case 2: r = getSize(&w, &h, &bpp); break;
            default: r = setBool("DoGShow", n % 3 != 0); break;
            }
            ++calls;
            if (r == 0)
                ++refused;
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(work, t);
    for (std::thread& t : pool)
        t.join();
    std::printf("= threads %d calls %d refused %d\n", threads, calls.load(), refused.load());
}

// One thread held inside the engine, in its picture callback, while two other
// threads call; the held thread's own calls from the callback go ahead.
struct Held {
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false, released = false;
    int sizeInside = -1, width = 0, height = 0;
    std::thread::id holder; // only this thread is held in the callback
};
Held* g_held = nullptr;

void OnHeld(int, int, unsigned char*, int, int, uintptr_t)
{
    Held& held = *g_held;
    if (std::this_thread::get_id() != held.holder)
        return;
    int bpp = 0;
    held.sizeInside = Sym<int (*)(int*, int*, int*)>("qvtGetImageSize")(&held.width, &held.height, &bpp);
    std::unique_lock<std::mutex> lock(held.mutex);
    held.inside = true;
    held.changed.notify_all();
    held.changed.wait(lock, [&] { return held.released; });
}

void CallWhileHeld()
{
    Held held;
    g_held = &held;
    const auto setCallback = Sym<int (*)(qvtCopyOutCallback, uintptr_t)>("qvtSetCopyOutFn");
    const auto setFloat = Sym<int (*)(const char*, float)>("qvtSetParameterFloat");
    const auto getText = Sym<int (*)(const char*, char*, int)>("qvtGetParameter");
    const auto getSize = Sym<int (*)(int*, int*, int*)>("qvtGetImageSize");
    const auto loaded = Sym<int (*)()>("qvtImageLoaded");
    const auto activate = Sym<int (*)(const char*)>("qvtActivate");
    setCallback(&OnHeld, 0);
    int owner = -1;
    std::mutex started;
    started.lock();
    std::thread inside([&] {
        started.lock();
        owner = setFloat("DoGSigma", 2.5f);
        started.unlock();
    });
    held.holder = inside.get_id();
    started.unlock();
    {
        std::unique_lock<std::mutex> lock(held.mutex);
        held.changed.wait(lock, [&] { return held.inside; });
    }
    int results[2][5];
    auto callAll = [&](int* r) {
        char buffer[64];
        int w, h, bpp;
        r[0] = getText("DoGSigma", buffer, sizeof buffer);
        r[1] = setFloat("DoGSigma", 3.0f);
        r[2] = getSize(&w, &h, &bpp);
        r[3] = loaded();
        r[4] = activate("DoGProcess");
    };
    std::thread other([&] { callAll(results[1]); });
    callAll(results[0]);
    other.join();
    {
        std::lock_guard<std::mutex> lock(held.mutex);
        held.released = true;
    }
    held.changed.notify_all();
    inside.join();
    setCallback(nullptr, 0);
    for (const int* r : results)
        std::printf("= held: others get %d set %d size %d loaded %d activate %d\n", r[0], r[1], r[2], r[3], r[4]);
    std::printf("= held: inside size -> %d %d x %d\n", held.sizeInside, held.width, held.height);
    std::printf("= held: holder qvtSetParameterFloat -> %d\n", owner);
    char buffer[64];
    const int after = getText("DoGSigma", buffer, sizeof buffer);
    std::printf("= held: afterwards qvtGetParameter DoGSigma -> %d '%s'\n", after, after ? buffer : "");
    g_held = nullptr;
}

// A layout code by its name (grey, bgr, rgb, bgra, rgba), or the number itself.
int LayoutCode(const char* name)
{
    const struct {
        const char* name;
        int code;
    } layouts[] = {{"grey", QVT_GREY}, {"bgr", QVT_BGR}, {"rgb", QVT_RGB}, {"bgra", QVT_BGRA}, {"rgba", QVT_RGBA}};
    for (const auto& l : layouts)
        if (std::strcmp(l.name, name) == 0)
            return l.code;
    return std::atoi(name);
}

// The whole content of a file, for pictures handed over from memory.
std::vector<unsigned char> ReadBytes(const char* path)
{
    std::vector<unsigned char> bytes;
    if (std::FILE* f = std::fopen(path, "rb")) {
        unsigned char chunk[65536];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
            bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(f);
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s LIBRARY [COMMAND ARGS...]...\n", argv[0]);
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("= loading\n");
    g_library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!g_library) {
        std::printf("= dlopen failed: %s\n", dlerror());
        return 3;
    }
    std::printf("= loaded\n");

    std::vector<std::string> args(argv + 2, argv + argc);
    std::size_t i = 0;
    auto next = [&]() -> const char* {
        if (i >= args.size()) {
            std::printf("= missing argument\n");
            std::exit(2);
        }
        return args[i++].c_str();
    };
    auto result = [](const char* call, int r) { std::printf("= %s -> %d\n", call, r); };

    while (i < args.size()) {
        const std::string cmd = args[i++];
        if (cmd == "mark") {
            std::printf("= %s\n", next());
        } else if (cmd == "memlimit") {
            // Caps the address space at the given MiB, so that an allocation
            // that follows a parameter without bound fails instead of paging.
            // AddressSanitizer reserves terabytes of shadow memory at start,
            // so under it the cap is left off.
            const unsigned long mib = std::strtoul(next(), nullptr, 10);
#if defined(__SANITIZE_ADDRESS__)
            std::printf("= memlimit %lu off\n", mib);
#else
            const rlimit limit{mib << 20, mib << 20};
            std::printf("= memlimit %lu -> %d\n", mib, setrlimit(RLIMIT_AS, &limit) == 0 ? 1 : 0);
#endif
        } else if (cmd == "callback") {
            result("qvtSetCopyOutFn", Sym<int (*)(qvtCopyOutCallback, uintptr_t)>("qvtSetCopyOutFn")(&OnPicture, 7));
        } else if (cmd == "nocallback") {
            result("qvtSetCopyOutFn", Sym<int (*)(qvtCopyOutCallback, uintptr_t)>("qvtSetCopyOutFn")(nullptr, 0));
        } else if (cmd == "load") {
            const char* path = next();
            result("qvtLoadImage", Sym<int (*)(const char*)>("qvtLoadImage")(path));
        } else if (cmd == "loadraw" || cmd == "loadnull") {
            // loadraw FILE LAYOUT WIDTH HEIGHT STRIDE: the file's bytes as pixels;
            // loadnull LAYOUT WIDTH HEIGHT STRIDE: a null pointer.
            std::vector<unsigned char> bytes;
            if (cmd == "loadraw")
                bytes = ReadBytes(next());
            const int layout = LayoutCode(next());
            const int width = std::atoi(next());
            const int height = std::atoi(next());
            const int stride = std::atoi(next());
            // An empty file still passes a valid pointer: the sizes alone must be refused.
            static unsigned char none[1];
            const unsigned char* pixels = cmd == "loadnull" ? nullptr : bytes.empty() ? none : bytes.data();
            result("qvtLoadImageFromMemory", Sym<int (*)(const unsigned char*, int, int, int, int)>(
                                                 "qvtLoadImageFromMemory")(pixels, width, height, stride, layout));
        } else if (cmd == "loadraw16") {
            // loadraw16 FILE LAYOUT WIDTH HEIGHT STRIDE: the file's bytes as 16-bit samples.
            const std::vector<unsigned char> bytes = ReadBytes(next());
            std::vector<uint16_t> words(bytes.size() / 2 + 1);
            std::memcpy(words.data(), bytes.data(), bytes.size());
            const int layout = LayoutCode(next());
            const int width = std::atoi(next());
            const int height = std::atoi(next());
            const int stride = std::atoi(next());
            result("qvtLoadImageFromMemory16",
                   Sym<int (*)(const uint16_t*, int, int, int, int)>("qvtLoadImageFromMemory16")(
                       words.data(), width, height, stride, layout));
        } else if (cmd == "dump16") {
            // dump16 STAGE INDEX FILE: "WIDTH HEIGHT CHANNELS\n" and the packed 16-bit samples.
            const char* stage = next();
            const auto index = static_cast<unsigned>(std::atoi(next()));
            g_dumpPath = next();
            result("qvtGetImage16ViaCallback", Sym<int (*)(const char*, unsigned, qvtCopyOut16Callback, uintptr_t)>(
                                                   "qvtGetImage16ViaCallback")(stage, index, &OnDump16, 0));
        } else if (cmd == "set") {
            const char* name = next();
            const char* text = next();
            result("qvtSetParameter", Sym<int (*)(const char*, const char*)>("qvtSetParameter")(name, text));
        } else if (cmd == "setf") {
            const char* name = next();
            const float v = static_cast<float>(std::atof(next()));
            result("qvtSetParameterFloat", Sym<int (*)(const char*, float)>("qvtSetParameterFloat")(name, v));
        } else if (cmd == "seti") {
            const char* name = next();
            const int v = std::atoi(next());
            result("qvtSetParameterInt", Sym<int (*)(const char*, int32_t)>("qvtSetParameterInt")(name, v));
        } else if (cmd == "setu") {
            const char* name = next();
            const auto v = static_cast<uint32_t>(std::strtoul(next(), nullptr, 10));
            result("qvtSetParameterUINT", Sym<int (*)(const char*, uint32_t)>("qvtSetParameterUINT")(name, v));
        } else if (cmd == "setb") {
            const char* name = next();
            const int v = std::atoi(next());
            result("qvtSetParameterBool", Sym<int (*)(const char*, int)>("qvtSetParameterBool")(name, v));
        } else if (cmd == "get") {
            const char* name = next();
            char buffer[64];
            const int r = Sym<int (*)(const char*, char*, int)>("qvtGetParameter")(name, buffer, sizeof buffer);
            std::printf("= qvtGetParameter %s -> %d '%s'\n", name, r, r ? buffer : "");
        } else if (cmd == "getbits") {
            const char* name = next();
            int32_t bits = 0;
            const int r = Sym<int (*)(const char*, int32_t*)>("qvtGetParameterInt")(name, &bits);
            std::printf("= qvtGetParameterInt %s -> %d %08x\n", name, r, static_cast<unsigned>(bits));
        } else if (cmd == "type") {
            const char* name = next();
            int type = -1;
            const int r = Sym<int (*)(const char*, int*)>("qvtGetParameterType")(name, &type);
            std::printf("= qvtGetParameterType %s -> %d %d\n", name, r, type);
        } else if (cmd == "size") {
            int w = -1, h = -1, bpp = -1;
            const int r = Sym<int (*)(int*, int*, int*)>("qvtGetImageSize")(&w, &h, &bpp);
            std::printf("= qvtGetImageSize -> %d %d %d %d\n", r, w, h, bpp);
        } else if (cmd == "loaded") {
            result("qvtImageLoaded", Sym<int (*)()>("qvtImageLoaded")());
        } else if (cmd == "activate") {
            const char* stage = next();
            result("qvtActivate", Sym<int (*)(const char*)>("qvtActivate")(stage));
        } else if (cmd == "deactivate") {
            const char* stage = next();
            result("qvtDeactivate", Sym<int (*)(const char*)>("qvtDeactivate")(stage));
        } else if (cmd == "activation") {
            const char* stage = next();
            const int on = std::atoi(next());
            result("qvtActivation", Sym<int (*)(const char*, int)>("qvtActivation")(stage, on));
        } else if (cmd == "saveparams") {
            const char* path = next();
            result("qvtSaveParameters", Sym<int (*)(const char*)>("qvtSaveParameters")(path));
        } else if (cmd == "loadparams") {
            const char* path = next();
            result("qvtLoadParameters", Sym<int (*)(const char*)>("qvtLoadParameters")(path));
        } else if (cmd == "restart") {
            std::printf("= restarting\n");
            result("qvtRestart", Sym<int (*)()>("qvtRestart")());
        } else if (cmd == "reset") {
            result("qvtResetParameters", Sym<int (*)()>("qvtResetParameters")());
        } else if (cmd == "limit") {
            const auto pixels = static_cast<uint64_t>(std::strtoull(next(), nullptr, 10));
            result("qvtSetPixelLimit", Sym<int (*)(uint64_t)>("qvtSetPixelLimit")(pixels));
        } else if (cmd == "lasterror") {
            char text[256] = "?";
            const int r = Sym<int (*)(char*, int)>("qvtGetLastError")(text, sizeof text);
            std::printf("= qvtGetLastError -> %d '%s'\n", r, text);
        } else if (cmd == "saveimage") {
            const char* path = next();
            result("qvtSaveImage", Sym<int (*)(const char*)>("qvtSaveImage")(path));
        } else if (cmd == "fetch") {
            const char* stage = next();
            const auto index = static_cast<unsigned>(std::atoi(next()));
            result("qvtGetImageViaCallback", Sym<int (*)(const char*, unsigned, qvtCopyOutCallback, uintptr_t)>(
                                                 "qvtGetImageViaCallback")(stage, index, &OnFetched, 9));
        } else if (cmd == "dump") {
            g_dumpPath = next();
            result("qvtGetImageViaCallback", Sym<int (*)(const char*, unsigned, qvtCopyOutCallback, uintptr_t)>(
                                                 "qvtGetImageViaCallback")("CopyOutProcess", 0, &OnDump, 0));
        } else if (cmd == "clip") {
            const char* stage = next();
            const auto index = static_cast<unsigned>(std::atoi(next()));
            result("qvtCopyToClip", Sym<int (*)(const char*, unsigned)>("qvtCopyToClip")(stage, index));
        } else if (cmd == "callbacks") {
            std::printf("= callbacks %d\n", g_callbacks);
        } else if (cmd == "samefn") {
            const char* a = next();
            const char* b = next();
            std::printf("= same %s %s -> %d\n", a, b, dlsym(g_library, a) == dlsym(g_library, b) ? 1 : 0);
        } else if (cmd == "threads") {
            const int threads = std::atoi(next());
            CallFromThreads(threads, std::atoi(next()));
        } else if (cmd == "held") {
            CallWhileHeld();
        } else if (cmd == "reopen") {
            std::printf("= reopening\n");
            g_library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
            std::printf("= reopened %d\n", g_library ? 1 : 0);
        } else if (cmd == "unload") {
            std::printf("= unloading\n");
            dlclose(g_library);
            g_library = nullptr;
            std::printf("= unloaded\n");
        } else {
            std::printf("= unknown command %s\n", cmd.c_str());
            return 2;
        }
    }
    return 0;
}
