// A scriptable host for the engine library, used by the tests: it loads the
// shared library with dlopen, as hosts do, and runs the commands given on its
// command line in order. Its own result lines start with "= " and share
// standard output with the engine's diagnostics, so the order of both shows.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QuorvantEngine.h"

namespace {

void* g_library = nullptr;
int g_callbacks = 0;

template <typename Fn> Fn Sym(const char* name)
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
                static_cast<unsigned long>(user),
                pixels ? Checksum(pixels, width, height, stride, channels) : 0u);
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
        } else if (cmd == "callback") {
            result("qvtSetCopyOutFn", Sym<int (*)(qvtCopyOutCallback, uintptr_t)>("qvtSetCopyOutFn")(&OnPicture, 7));
        } else if (cmd == "nocallback") {
            result("qvtSetCopyOutFn", Sym<int (*)(qvtCopyOutCallback, uintptr_t)>("qvtSetCopyOutFn")(nullptr, 0));
        } else if (cmd == "load") {
            const char* path = next();
            result("qvtLoadImage", Sym<int (*)(const char*)>("qvtLoadImage")(path));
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
        } else if (cmd == "reset") {
            result("qvtResetParameters", Sym<int (*)()>("qvtResetParameters")());
        } else if (cmd == "saveimage") {
            const char* path = next();
            result("qvtSaveImage", Sym<int (*)(const char*)>("qvtSaveImage")(path));
        } else if (cmd == "fetch") {
            const char* stage = next();
            const auto index = static_cast<unsigned>(std::atoi(next()));
            result("qvtGetImageViaCallback",
                   Sym<int (*)(const char*, unsigned, qvtCopyOutCallback, uintptr_t)>("qvtGetImageViaCallback")(
                       stage, index, &OnFetched, 9));
        } else if (cmd == "dump") {
            g_dumpPath = next();
            result("qvtGetImageViaCallback",
                   Sym<int (*)(const char*, unsigned, qvtCopyOutCallback, uintptr_t)>("qvtGetImageViaCallback")(
                       "CopyOutProcess", 0, &OnDump, 0));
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
