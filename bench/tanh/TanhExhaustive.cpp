// quorvant-tanh-exhaustive: the vector tanh of every target the processor
// runs against std::tanh(float) on all 2^32 float bit patterns, bit for bit
// (NaN payloads included). Prints the time taken and every disagreement (the
// first few of each target in full); exits 1 if there is any.
//
//   quorvant-tanh-exhaustive [--threads N] [--step S]
//
// --step S checks every S-th pattern only (a quick run); the default 1 is all.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernels/quantize/TanhRows.h"

namespace {

constexpr std::uint64_t kPatterns = std::uint64_t{1} << 32;
constexpr std::uint64_t kBlock = std::uint64_t{1} << 16; // patterns a thread takes at a time
constexpr int kExamples = 8;

struct Disagreements {
    std::uint64_t count = 0;
    std::vector<std::string> examples;
};

std::uint32_t Bits(float f)
{
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

bool ParseCount(const char* text, unsigned long long& value)
{
    char* end = nullptr;
    value = std::strtoull(text, &end, 10);
    return end != text && *end == '\0' && value > 0;
}

} // namespace

int main(int argc, char** argv)
{
    unsigned long long threads = 4, step = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        unsigned long long* target = option == "--threads" ? &threads : option == "--step" ? &step : nullptr;
        if (target == nullptr || i + 1 >= argc || !ParseCount(argv[i + 1], *target)) {
            std::fprintf(stderr, "usage: %s [--threads N] [--step S]: N and S are positive integers\n", argv[0]);
            return 2;
        }
        ++i;
    }
    const std::vector<Quorvant::Simd::TanhRow> rows = Quorvant::Simd::TanhRows();
    if (rows.empty()) {
        std::fprintf(stderr, "no vector target of this build runs on this processor: nothing to compare\n");
        return 2;
    }
    if (step == 1)
        std::printf("vector tanh against std::tanh(float), all 2^32 bit patterns, %llu threads, targets:", threads);
    else
        std::printf("vector tanh against std::tanh(float), every %llu-th of the 2^32 bit patterns, %llu threads, "
                    "targets:",
                    step, threads);
    for (const auto& row : rows)
        std::printf(" %s", row.name);
    std::printf("\n");
    std::fflush(stdout);

    std::vector<Disagreements> found(rows.size());
    std::mutex foundLock;
    std::atomic<std::uint64_t> nextBlock{0};
    const std::uint64_t blocks = kPatterns / kBlock;
    const auto started = std::chrono::steady_clock::now();
    const auto work = [&] {
        std::vector<float> in, libm(kBlock), lanes(kBlock);
        in.reserve(kBlock);
        for (std::uint64_t block; (block = nextBlock.fetch_add(1)) < blocks;) {
            in.clear();
            const std::uint64_t start = (block * kBlock + step - 1) / step * step;
            for (std::uint64_t p = start; p < (block + 1) * kBlock; p += step) {
                const auto bits = static_cast<std::uint32_t>(p);
                float x;
                std::memcpy(&x, &bits, sizeof x);
                in.push_back(x);
            }
            for (std::size_t i = 0; i < in.size(); ++i)
                libm[i] = std::tanh(in[i]);
            for (std::size_t r = 0; r < rows.size(); ++r) {
                rows[r].row(in.data(), lanes.data(), in.size());
                if (std::memcmp(libm.data(), lanes.data(), in.size() * sizeof(float)) == 0)
                    continue;
                const std::lock_guard<std::mutex> hold(foundLock);
                for (std::size_t i = 0; i < in.size(); ++i) {
                    if (Bits(libm[i]) == Bits(lanes[i]))
                        continue;
                    ++found[r].count;
                    if (found[r].examples.size() < kExamples) {
                        char line[160];
                        std::snprintf(line, sizeof line, "x = %08x (%a): std::tanh %08x (%a), lanes %08x (%a)",
                                      Bits(in[i]), in[i], Bits(libm[i]), libm[i], Bits(lanes[i]), lanes[i]);
                        found[r].examples.push_back(line);
                    }
                }
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned long long t = 0; t < threads; ++t)
        pool.emplace_back(work);
    for (std::thread& t : pool)
        t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    bool same = true;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::printf("  %-8s %llu disagreements\n", rows[r].name, static_cast<unsigned long long>(found[r].count));
        for (const std::string& line : found[r].examples)
            std::printf("    %s\n", line.c_str());
        same = same && found[r].count == 0;
    }
    std::printf("%s in %.1f s\n", same ? "bit-identical on every pattern" : "DIFFERENT", seconds);
    return same ? 0 : 1;
}
