#include "MachineScaling.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace QuorvantSpeed {

namespace {

// Eight floats, as the engine's widest vectors on this kind of processor.
typedef float Floats8 __attribute__((vector_size(32)));

enum Probe { p_registers, p_readL1, p_copyL2, p_count };

const char* ProbeName(Probe p)
{
    switch (p) {
    case p_registers: return "arithmetic in registers";
    case p_readL1: return "reading its own 16 KB (L1) in vectors";
    default: return "copying its own 128 KB (L2) in vectors";
    }
}

constexpr std::size_t kReadFloats = 16 * 1024 / sizeof(float);
constexpr std::size_t kCopyFloats = 128 * 1024 / sizeof(float);
// About 10 ms of work for one thread on a processor of this decade.
constexpr long kRegisterSteps = 4'000'000;
constexpr int kReadRounds = 6'000;
constexpr int kCopyRounds = 600;

// Eight independent multiply-add chains, kept apart so that none waits on
// another; nothing but registers.
template <typename V>
[[gnu::always_inline]] inline float Registers(long steps)
{
    V a = {}, b = {}, c = {}, d = {}, e = {}, f = {}, g = {}, h = {};
    const V m = a + 0.999f, k = a + 0.001f;
    for (long i = 0; i < steps; ++i) {
        a = a * m + k, b = b * m + k, c = c * m + k, d = d * m + k;
        e = e * m + k, f = f * m + k, g = g * m + k, h = h * m + k;
    }
    const V s = (a + b) + (c + d) + (e + f) + (g + h);
    return s[0];
}

template <typename V>
[[gnu::always_inline]] inline float Read(const V* data, std::size_t count, int rounds)
{
    V s0 = {}, s1 = {}, s2 = {}, s3 = {};
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t i = 0; i + 4 <= count; i += 4) {
            s0 += data[i], s1 += data[i + 1], s2 += data[i + 2], s3 += data[i + 3];
        }
        asm volatile("" : : "r"(data) : "memory");
    }
    const V s = (s0 + s1) + (s2 + s3);
    return s[0];
}

template <typename V>
[[gnu::always_inline]] inline float Copy(const V* from, V* to, std::size_t count, int rounds)
{
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t i = 0; i < count; ++i)
            to[i] = from[i];
        asm volatile("" : : "r"(to) : "memory");
    }
    return to[count / 2][0];
}

// The probes with 256-bit instructions where the processor has them, as the
// engine's kernels take them; otherwise the same code for the baseline.
__attribute__((target("avx2"))) float RunWide(Probe p, Floats8* a, Floats8* b)
{
    switch (p) {
    case p_registers: return Registers<Floats8>(kRegisterSteps);
    case p_readL1: return Read(a, kReadFloats / 8, kReadRounds);
    default: return Copy(a, b, kCopyFloats / 8, kCopyRounds);
    }
}

float RunBaseline(Probe p, Floats8* a, Floats8* b)
{
    switch (p) {
    case p_registers: return Registers<Floats8>(kRegisterSteps);
    case p_readL1: return Read(a, kReadFloats / 8, kReadRounds);
    default: return Copy(a, b, kCopyFloats / 8, kCopyRounds);
    }
}

// Milliseconds from the start signal until the last of n threads ends, the
// threads started and their buffers filled before the signal.
double Time(Probe p, int n, bool wide)
{
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<float> sink{0.0f};
    std::vector<std::thread> workers;
    for (int t = 0; t < n; ++t)
        workers.emplace_back([&] {
            // On 64 bytes, which the vectors' loads and stores need.
            constexpr std::size_t kCount = kCopyFloats / 8;
            const auto release = [](Floats8* v) { std::free(v); };
            const std::unique_ptr<Floats8, decltype(release)> a(
                static_cast<Floats8*>(std::aligned_alloc(64, kCount * sizeof(Floats8))), release);
            const std::unique_ptr<Floats8, decltype(release)> b(
                static_cast<Floats8*>(std::aligned_alloc(64, kCount * sizeof(Floats8))), release);
            if (a && b) {
                for (std::size_t i = 0; i < kCount; ++i)
                    a.get()[i] = Floats8{} + static_cast<float>(i % 7);
                std::memset(static_cast<void*>(b.get()), 0, kCount * sizeof(Floats8));
            }
            ++ready;
            while (!go.load())
                std::this_thread::yield();
            if (a && b)
                sink.store(wide ? RunWide(p, a.get(), b.get()) : RunBaseline(p, a.get(), b.get()));
        });
    while (ready.load() < n)
        std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    go = true;
    for (std::thread& w : workers)
        w.join();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

void PrintMachineScaling(const std::vector<int>& threads, std::FILE* out)
{
    const bool wide = __builtin_cpu_supports("avx2");
    constexpr int kRounds = 3; // the best of these per cell
    std::fprintf(out,
                 "\nthe machine: speed of each of n threads doing the same work on data of its own, against one\n"
                 "thread alone (1.00 = no loss; %s vectors; best of %d)\n",
                 wide ? "AVX2" : "baseline", kRounds);
    std::fprintf(out, "  %-40s", "threads");
    for (int n : threads)
        std::fprintf(out, " %6d", n);
    std::fprintf(out, "\n");
    for (int p = 0; p < p_count; ++p) {
        std::vector<double> best(threads.size(), 0.0);
        // Rounds interleave the thread counts, as the engine's runs do.
        for (int round = 0; round < kRounds; ++round)
            for (std::size_t i = 0; i < threads.size(); ++i) {
                const double ms = Time(static_cast<Probe>(p), threads[i], wide);
                best[i] = round == 0 ? ms : std::min(best[i], ms);
            }
        const double alone = best[0];
        std::fprintf(out, "  %-40s", ProbeName(static_cast<Probe>(p)));
        for (double ms : best)
            std::fprintf(out, " %6.2f", ms > 0.0 ? alone / ms : 0.0);
        std::fprintf(out, "\n");
    }
}

} // namespace QuorvantSpeed
