// quorvant-pow-exhaustive: the lane power of the way into Lab, for every
// target the processor runs, against std::pow(x, 1/3 as a float) on every
// positive normal float, bit for bit (the lanes are defined for those
// inputs). Prints the time taken and the count of disagreements per target,
// the first few in full; exits 1 if there is any.
//
//   quorvant-pow-exhaustive [--threads N]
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

#include "kernels/color/LabPixel.h"
#include "kernels/color/PowRows.h"

namespace {

constexpr std::uint32_t kFirst = 0x00800000u; // the smallest normal float
constexpr std::uint32_t kEnd = 0x7f800000u;   // infinity, not included
constexpr std::uint32_t kBlock = 1u << 16;
constexpr std::size_t kExamples = 8;

std::uint32_t Bits(float f)
{
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

} // namespace

int main(int argc, char** argv)
{
    unsigned long threads = 4;
    if (argc == 3 && std::string(argv[1]) == "--threads") {
        char* end = nullptr;
        threads = std::strtoul(argv[2], &end, 10);
        if (end == argv[2] || *end != '\0' || threads == 0)
            argc = 0;
    }
    if (argc != 1 && argc != 3) {
        std::fprintf(stderr, "usage: %s [--threads N]: N is a positive integer\n", argv[0]);
        return 2;
    }
    const std::vector<Quorvant::Simd::PowRow> rows = Quorvant::Simd::PowRows();
    if (rows.empty()) {
        std::fprintf(stderr, "no vector target of this build runs on this processor: nothing to compare\n");
        return 2;
    }
    const float y = Quorvant::LabPixel::kOneThird;
    std::printf("vector pow(x, %a) against std::pow, every positive normal float, %lu threads, targets:", y, threads);
    for (const auto& row : rows)
        std::printf(" %s", row.name);
    std::printf("\n");
    std::fflush(stdout);

    std::vector<std::uint64_t> counts(rows.size());
    std::vector<std::vector<std::string>> examples(rows.size());
    std::mutex lock;
    std::atomic<std::uint64_t> next{kFirst};
    const auto started = std::chrono::steady_clock::now();
    const auto work = [&] {
        std::vector<float> in(kBlock), libm(kBlock), lanes(kBlock);
        for (std::uint64_t start; (start = next.fetch_add(kBlock)) < kEnd;) {
            std::size_t n = 0;
            for (std::uint64_t b = start; b < start + kBlock && b < kEnd; ++b) {
                const auto bits = static_cast<std::uint32_t>(b);
                std::memcpy(&in[n++], &bits, sizeof bits);
            }
            for (std::size_t i = 0; i < n; ++i)
                libm[i] = std::pow(in[i], y);
            for (std::size_t r = 0; r < rows.size(); ++r) {
                rows[r].row(in.data(), y, lanes.data(), n);
                if (std::memcmp(libm.data(), lanes.data(), n * sizeof(float)) == 0)
                    continue;
                const std::lock_guard<std::mutex> hold(lock);
                for (std::size_t i = 0; i < n; ++i) {
                    if (Bits(libm[i]) == Bits(lanes[i]))
                        continue;
                    ++counts[r];
                    if (examples[r].size() < kExamples) {
                        char line[160];
                        std::snprintf(line, sizeof line, "x = %08x (%a): std::pow %08x, lanes %08x", Bits(in[i]), in[i],
                                      Bits(libm[i]), Bits(lanes[i]));
                        examples[r].push_back(line);
                    }
                }
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned long t = 0; t < threads; ++t)
        pool.emplace_back(work);
    for (std::thread& t : pool)
        t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    bool same = true;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::printf("  %-8s %llu disagreements\n", rows[r].name, static_cast<unsigned long long>(counts[r]));
        for (const std::string& line : examples[r])
            std::printf("    %s\n", line.c_str());
        same = same && counts[r] == 0;
    }
    std::printf("%s in %.1f s\n", same ? "bit-identical on every positive normal float" : "DIFFERENT", seconds);
    return same ? 0 : 1;
}
