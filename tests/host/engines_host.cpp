// A host that drives several engines of the library at once, used by the
// tests: it loads the shared library with dlopen, as hosts do, and runs one
// scenario named on its command line. Its result lines start with "= ".
//
//   engines_host LIBRARY looks DIR PICTURE LOOK...
//       each look (a parameter file, or "-" for the defaults) on the default
//       engine one after another, restarted before each, saved as
//       DIR/default-N.png, then every look on an engine of its own, made,
//       run and destroyed in a thread of its own, all at once, saved as
//       DIR/engine-N.png
//   engines_host LIBRARY cycle COUNT PICTURE
//       COUNT engines created, used and destroyed one after another; prints
//       the heap in use after the first few and at the end, the threads alive
//       while the library is loaded and after it is unloaded (two engines are
//       left for the unload to destroy)
//   engines_host LIBRARY stages PICTURE
//       the list of stages, their labels, groups and images, each image
//       fetched once the picture is loaded
//   engines_host LIBRARY side PICTURE
//       one engine held inside its picture callback on a thread of its own
//       while the main thread calls into it, into a second engine and into
//       the default engine
#include <dlfcn.h>
#include <malloc.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QuorvantEngine.h"

namespace {

void* g_library = nullptr;
int g_baselineThreads = 0; // before the library was loaded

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

#define QVT_SYM(name) const auto name = Sym<decltype(&::name)>(#name)

// The threads of this process, from /proc.
int ThreadsAlive()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0)
            return std::atoi(line.c_str() + 8);
    return -1;
}

// ---- looks: the default engine one look after another, then one engine a look in threads.

int RunLooks(const std::string& dir, const char* picture, const std::vector<std::string>& looks)
{
    QVT_SYM(qvtRestart);
    QVT_SYM(qvtLoadImage);
    QVT_SYM(qvtLoadParameters);
    QVT_SYM(qvtSaveImage);
    QVT_SYM(qvtCreateEngine);
    QVT_SYM(qvtDestroyEngine);
    QVT_SYM(qvtEngineLoadImage);
    QVT_SYM(qvtEngineLoadParameters);
    QVT_SYM(qvtEngineSaveImage);

    for (std::size_t i = 0; i < looks.size(); ++i) {
        const std::string out = dir + "/default-" + std::to_string(i) + ".png";
        // Each look on a fresh engine, as the command applies it.
        const int restart = qvtRestart();
        const int load = qvtLoadImage(picture);
        const int look = looks[i] == "-" ? restart : qvtLoadParameters(looks[i].c_str());
        std::printf("= default %zu load %d look %d save %d\n", i, load, look, qvtSaveImage(out.c_str()));
    }

    // Each thread makes its engine, waits for all the others to have made
    // theirs, runs its look and destroys its engine: the makes, the looks and
    // the destroys run at the same time.
    std::vector<int> results(looks.size() * 4, -1);
    std::atomic<std::size_t> made{0};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < looks.size(); ++i)
        threads.emplace_back([&, i] {
            qvtEngine* e = qvtCreateEngine();
            made.fetch_add(1);
            while (made.load() < looks.size())
                std::this_thread::yield();
            const std::string out = dir + "/engine-" + std::to_string(i) + ".png";
            results[4 * i] = e != nullptr;
            results[4 * i + 1] = qvtEngineLoadImage(e, picture);
            results[4 * i + 2] = looks[i] == "-" ? 1 : qvtEngineLoadParameters(e, looks[i].c_str());
            results[4 * i + 3] = qvtEngineSaveImage(e, out.c_str());
            qvtDestroyEngine(e);
        });
    for (std::thread& t : threads)
        t.join();
    for (std::size_t i = 0; i < looks.size(); ++i)
        std::printf("= engine %zu made %d load %d look %d save %d\n", i, results[4 * i], results[4 * i + 1],
                    results[4 * i + 2], results[4 * i + 3]);
    return 0;
}

// ---- cycle: engines made and destroyed in a loop.

int RunCycle(int count, const char* picture)
{
    QVT_SYM(qvtCreateEngine);
    QVT_SYM(qvtDestroyEngine);
    QVT_SYM(qvtEngineLoadImage);
    QVT_SYM(qvtEngineSetParameterFloat);
    QVT_SYM(qvtEngineSetCopyOutFn);

    const int warmUp = std::min(count, 5);
    std::size_t heapAfterWarmUp = 0;
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        qvtEngine* e = qvtCreateEngine();
        const auto quiet = [](int, int, unsigned char*, int, int, uintptr_t) {};
        if (!e || qvtEngineSetCopyOutFn(e, quiet, 0) != 1 || qvtEngineLoadImage(e, picture) != 1 ||
            qvtEngineSetParameterFloat(e, "DoGSigma", 1.5f + 0.01f * static_cast<float>(i % 50)) != 1)
            ++failures;
        qvtDestroyEngine(e);
        if (i + 1 == warmUp)
            heapAfterWarmUp = mallinfo2().uordblks;
    }
    const std::size_t heapAtEnd = mallinfo2().uordblks;
    std::printf("= cycle %d failures %d\n", count, failures);
    std::printf("= heap after %d %zu at end %zu\n", warmUp, heapAfterWarmUp, heapAtEnd);
    std::printf("= threads before load %d while loaded %d\n", g_baselineThreads, ThreadsAlive());

    // Two engines left alive: the unload destroys them.
    qvtEngine* left[2] = {qvtCreateEngine(), qvtCreateEngine()};
    std::printf("= left %d %d\n", qvtEngineLoadImage(left[0], picture), qvtEngineLoadImage(left[1], picture));
    std::fflush(stdout);
    dlclose(g_library);
    g_library = nullptr;
    std::printf("= threads after unload %d\n", ThreadsAlive());
    return 0;
}

// ---- stages: the list of stages and images, each image fetched.

void CountPixels(int width, int height, unsigned char*, int, int channels, uintptr_t user)
{
    *reinterpret_cast<long*>(user) = static_cast<long>(width) * height * channels;
}

int RunStages(const char* picture)
{
    QVT_SYM(qvtGetStageCount);
    QVT_SYM(qvtGetStageName);
    QVT_SYM(qvtGetStageImageName);
    QVT_SYM(qvtGetStageLabel);
    QVT_SYM(qvtGetStageParameterGroup);
    QVT_SYM(qvtGetImageViaCallback);
    QVT_SYM(qvtLoadImage);
    QVT_SYM(qvtCreateEngine);
    QVT_SYM(qvtDestroyEngine);
    QVT_SYM(qvtEngineGetStageCount);
    QVT_SYM(qvtEngineGetStageName);
    QVT_SYM(qvtEngineGetStageImageName);

    std::printf("= load %d\n", qvtLoadImage(picture));
    const int count = qvtGetStageCount();
    std::printf("= count %d\n", count);
    for (unsigned int i = 0; i <= static_cast<unsigned int>(count); ++i) {
        char name[64] = {}, label[64] = {}, group[64] = {};
        if (!qvtGetStageName(i, name, sizeof name)) {
            std::printf("= stage %u none\n", i);
            continue;
        }
        const int labelled = qvtGetStageLabel(name, label, sizeof label);
        const int grouped = qvtGetStageParameterGroup(name, group, sizeof group);
        std::printf("= stage %u %s label %d '%s' group %d '%s'\n", i, name, labelled, label, grouped, group);
        // Every listed image can be fetched; one past the last is refused.
        for (unsigned int k = 0;; ++k) {
            char image[64] = {};
            if (!qvtGetStageImageName(name, k, image, sizeof image)) {
                std::printf("= image %s %u none\n", name, k);
                break;
            }
            long pixels = 0;
            const int fetched = qvtGetImageViaCallback(name, k, &CountPixels, reinterpret_cast<uintptr_t>(&pixels));
            std::printf("= image %s %u %s fetched %d samples %ld\n", name, k, image, fetched, pixels);
        }
    }
    // The text conventions: cut without a terminator, zero-filled; unknown names.
    char small[5] = {'x', 'x', 'x', 'x', 'x'};
    const int cut = qvtGetStageName(0, small, 4);
    std::printf("= cut %d '%.5s' last %d\n", cut, small, small[4]);
    char filled[16];
    std::memset(filled, 'x', sizeof filled);
    qvtGetStageImageName("DoGProcess", 0, filled, sizeof filled);
    std::printf("= filled '%s' tail %d\n", filled, filled[15]);
    char none[16] = {};
    std::printf("= unknown %d %d %d\n", qvtGetStageImageName("NoSuchProcess", 0, none, sizeof none),
                qvtGetStageLabel(nullptr, none, sizeof none), qvtGetStageImageName(nullptr, 0, none, sizeof none));
    // The twins on an engine of its own give the same list.
    qvtEngine* e = qvtCreateEngine();
    int same = qvtEngineGetStageCount(e) == count ? 1 : 0;
    for (unsigned int i = 0; i < static_cast<unsigned int>(count); ++i) {
        char a[64] = {}, b[64] = {}, ia[64] = {}, ib[64] = {};
        qvtGetStageName(i, a, sizeof a);
        qvtEngineGetStageName(e, i, b, sizeof b);
        qvtGetStageImageName(a, 0, ia, sizeof ia);
        qvtEngineGetStageImageName(e, b, 0, ib, sizeof ib);
        same &= std::strcmp(a, b) == 0 && std::strcmp(ia, ib) == 0 ? 1 : 0;
    }
    std::printf("= twins same %d null %d\n", same, qvtEngineGetStageCount(nullptr));
    qvtDestroyEngine(e);
    return 0;
}

// ---- side: one engine held in its callback while others are called.

struct Hold {
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false, released = false;
};

void OnHeld(int, int, unsigned char*, int, int, uintptr_t user)
{
    Hold& hold = *reinterpret_cast<Hold*>(user);
    std::unique_lock<std::mutex> lock(hold.mutex);
    hold.inside = true;
    hold.changed.notify_all();
    hold.changed.wait(lock, [&] { return hold.released; });
}

int RunSide(const char* picture)
{
    QVT_SYM(qvtCreateEngine);
    QVT_SYM(qvtDestroyEngine);
    QVT_SYM(qvtEngineLoadImage);
    QVT_SYM(qvtEngineSetCopyOutFn);
    QVT_SYM(qvtEngineSetParameterFloat);
    QVT_SYM(qvtEngineGetParameter);
    QVT_SYM(qvtEngineImageLoaded);
    QVT_SYM(qvtSetParameterFloat);
    QVT_SYM(qvtGetParameter);

    qvtEngine* held = qvtCreateEngine();
    qvtEngine* free = qvtCreateEngine();
    Hold hold;
    qvtEngineSetCopyOutFn(held, &OnHeld, reinterpret_cast<uintptr_t>(&hold));
    int heldLoad = -1;
    std::thread inside([&] { heldLoad = qvtEngineLoadImage(held, picture); });
    {
        std::unique_lock<std::mutex> lock(hold.mutex);
        hold.changed.wait(lock, [&] { return hold.inside; });
    }
    char text[64] = {};
    const int heldSet = qvtEngineSetParameterFloat(held, "DoGSigma", 3.0f);
    std::printf("= held engine: set %d loaded %d\n", heldSet, qvtEngineImageLoaded(held));
    std::fflush(stdout);
    qvtDestroyEngine(held); // refused: the thread is inside
    const int freeLoad = qvtEngineLoadImage(free, picture);
    const int freeSet = qvtEngineSetParameterFloat(free, "DoGSigma", 2.75f);
    std::printf("= other engine: load %d set %d loaded %d\n", freeLoad, freeSet, qvtEngineImageLoaded(free));
    const int got = qvtEngineGetParameter(free, "DoGSigma", text, sizeof text);
    std::printf("= other engine: DoGSigma %d '%s'\n", got, text);
    std::printf("= default engine: set %d\n", qvtSetParameterFloat("DoGSigma", 2.25f));
    std::memset(text, 0, sizeof text);
    qvtGetParameter("DoGSigma", text, sizeof text);
    std::printf("= default engine: DoGSigma '%s'\n", text);
    std::printf("= null engine: set %d\n", qvtEngineSetParameterFloat(nullptr, "DoGSigma", 2.0f));
    {
        std::lock_guard<std::mutex> lock(hold.mutex);
        hold.released = true;
    }
    hold.changed.notify_all();
    inside.join();
    std::memset(text, 0, sizeof text);
    qvtEngineGetParameter(held, "DoGSigma", text, sizeof text);
    std::printf("= held engine afterwards: load %d DoGSigma '%s'\n", heldLoad, text);
    // The pixel limit and the last error belong to each engine.
    QVT_SYM(qvtEngineSetPixelLimit);
    QVT_SYM(qvtEngineGetLastError);
    char whyHeld[256] = {}, whyFree[256] = {};
    const int limited = qvtEngineSetPixelLimit(held, 1000);
    const int heldReload = qvtEngineLoadImage(held, picture);
    const int freeReload = qvtEngineLoadImage(free, picture);
    const int heldWhy = qvtEngineGetLastError(held, whyHeld, sizeof whyHeld);
    const int freeWhy = qvtEngineGetLastError(free, whyFree, sizeof whyFree);
    std::printf("= limit %d held load %d why %d other load %d why %d '%s'\n", limited, heldReload, heldWhy, freeReload,
                freeWhy, whyFree);
    std::printf("= held why: %s\n", whyHeld);
    qvtDestroyEngine(held);
    qvtDestroyEngine(free);
    return 0;
}

// An engine the host never destroys, in a library it never closes: the
// library's unload at process exit tears the engine down after the static
// destructors of the library have run.
int RunLeave()
{
    QVT_SYM(qvtCreateEngine);
    QVT_SYM(qvtEngineSetParameterUINT);
    qvtEngine* left = qvtCreateEngine();
    std::printf("= left %d\n", left && qvtEngineSetParameterUINT(left, "QuantLevels", 5) ? 1 : 0);
    std::fflush(stdout);
    g_library = nullptr;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: engines_host LIBRARY looks|cycle|side|stages|leave ARGUMENTS...\n");
        return 2;
    }
    g_baselineThreads = ThreadsAlive();
    g_library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!g_library) {
        std::printf("= dlopen failed: %s\n", dlerror());
        return 3;
    }
    const std::string scenario = argv[2];
    int result = 2;
    if (scenario == "looks" && argc >= 6)
        result = RunLooks(argv[3], argv[4], std::vector<std::string>(argv + 5, argv + argc));
    else if (scenario == "cycle" && argc == 5)
        result = RunCycle(std::atoi(argv[3]), argv[4]);
    else if (scenario == "side" && argc == 4)
        result = RunSide(argv[3]);
    else if (scenario == "stages" && argc == 4)
        result = RunStages(argv[3]);
    else if (scenario == "leave")
        result = RunLeave();
    std::fflush(stdout);
    if (g_library)
        dlclose(g_library);
    return result;
}
