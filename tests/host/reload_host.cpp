// A host that loads and unloads the engine library many times in one process,
// as a plug-in host does: each cycle opens the library, abstracts one picture,
// takes it through the copy-out callback and closes the library again. It
// prints, per cycle, what it saw: the callbacks, the picture's size, the
// process's thread count while the library was loaded and after it was closed,
// and its resident memory. The tests judge those lines; the host itself only
// stops when a step fails outright.
//
// usage: reload_host LIBRARY PICTURE CYCLES THREADS
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "QuorvantEngine.h"

namespace {

int g_callbacks = 0;
int g_width = 0;
int g_height = 0;

void OnPicture(int width, int height, unsigned char*, int, int, uintptr_t)
{
    ++g_callbacks;
    g_width = width;
    g_height = height;
}

// The threads of this process: the entries of /proc/self/task.
int ThreadCount()
{
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return -1;
    int count = 0;
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(dir);
    return count;
}

// A joined thread may still be listed for a moment while the kernel reaps it:
// waits up to two seconds for the count to come down to want.
int ThreadCountSettled(int want)
{
    int count = ThreadCount();
    for (int i = 0; i < 200 && count != want; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        count = ThreadCount();
    }
    return count;
}

// VmRSS from /proc/self/status, in kB; -1 when it cannot be read.
long ResidentKb()
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0)
            kb = std::strtol(line + 6, nullptr, 10);
    std::fclose(f);
    return kb;
}

template <typename Fn>
Fn Sym(void* library, const char* name)
{
    void* sym = dlsym(library, name);
    if (!sym) {
        std::printf("= missing symbol %s\n", name);
        std::exit(3);
    }
    return reinterpret_cast<Fn>(sym);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s LIBRARY PICTURE CYCLES THREADS\n", argv[0]);
        return 2;
    }
    const char* libraryPath = argv[1];
    const char* picture = argv[2];
    const int cycles = std::atoi(argv[3]);
    setenv("QUORVANT_THREADS", argv[4], 1);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    const int baseline = ThreadCount();
    std::printf("= baseline threads %d\n", baseline);
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        void* library = dlopen(libraryPath, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            std::printf("= cycle %d dlopen failed: %s\n", cycle, dlerror());
            return 3;
        }
        g_callbacks = g_width = g_height = 0;
        const int set = Sym<int (*)(qvtCopyOutCallback, uintptr_t)>(library, "qvtSetCopyOutFn")(&OnPicture, 0);
        const int loaded = Sym<int (*)(const char*)>(library, "qvtLoadImage")(picture);
        const int threadsLoaded = ThreadCount();
        const int closed = dlclose(library);
        const int threadsAfter = ThreadCountSettled(baseline);
        std::printf(
            "= cycle %d set %d load %d callbacks %d picture %d x %d threads loaded %d after %d closed %d rss %ld\n",
            cycle, set, loaded, g_callbacks, g_width, g_height, threadsLoaded, threadsAfter, closed, ResidentKb());
    }
    std::printf("= done\n");
    return 0;
}
