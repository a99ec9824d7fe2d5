// quorvant-speed: our engine beside the OpenCV cartoon recipe, in one run, on
// the same pictures, at 1, 2, 4, 8 and all cores. See docs/speed.md.
//
//   quorvant-speed [--sizes WxH,...] [--repetitions N] [--threads N,...] [--photo PATH]
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EngineWaves.h"
#include "KernelPasses.h"
#include "MachineScaling.h"
#include "OpenCvCartoon.h"
#include "SpeedPicture.h"
#include "SpeedReport.h"
#include "SpeedRun.h"

using namespace QuorvantSpeed;

namespace {

const char kPhoto[] = "tests/photos/rocket.jpg"; // 640 x 427

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct Options {
    std::vector<Size> sizes{{1920, 1080}, {3840, 2160}};
    std::vector<int> threads; // empty: 1, 2, 4, 8 and all cores
    int repetitions = 7;
    std::string photo = std::string(QUORVANT_SOURCE_DIR) + "/" + kPhoto;
};

const char kUsage[] = "usage: quorvant-speed [--sizes WxH,...] [--repetitions N] [--threads N,...] [--photo PATH]\n";

std::vector<std::string> SplitCommas(const std::string& text)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ','))
        parts.push_back(part);
    return parts;
}

bool ParsePositive(const std::string& text, long most, long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && errno == 0 && *end == '\0' && value >= 1 && value <= most;
}

bool ParseSize(const std::string& text, Size& size)
{
    const std::size_t x = text.find('x');
    long w = 0, h = 0;
    if (x == std::string::npos || !ParsePositive(text.substr(0, x), 32768, w) ||
        !ParsePositive(text.substr(x + 1), 32768, h))
        return false;
    size = {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
    return true;
}

// False, with one line on standard error, for an option that cannot be used.
bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "quorvant-speed: %s needs a value (%s --help)\n", option.c_str(), argv[0]);
            return false;
        }
        const std::string value = argv[++i];
        long n = 0;
        if (option == "--sizes") {
            options.sizes.clear();
            for (const std::string& part : SplitCommas(value)) {
                Size size;
                if (!ParseSize(part, size)) {
                    std::fprintf(stderr, "quorvant-speed: '%s' is not a size WIDTHxHEIGHT of 1 to 32768 each\n",
                                 part.c_str());
                    return false;
                }
                options.sizes.push_back(size);
            }
        } else if (option == "--repetitions") {
            if (!ParsePositive(value, 1000, n)) {
                std::fprintf(stderr, "quorvant-speed: --repetitions takes a count of 1 to 1000, not '%s'\n",
                             value.c_str());
                return false;
            }
            options.repetitions = static_cast<int>(n);
        } else if (option == "--threads") {
            options.threads.clear();
            for (const std::string& part : SplitCommas(value)) {
                if (!ParsePositive(part, 512, n)) {
                    std::fprintf(stderr, "quorvant-speed: '%s' is not a thread count of 1 to 512\n", part.c_str());
                    return false;
                }
                options.threads.push_back(static_cast<int>(n));
            }
        } else if (option == "--photo") {
            options.photo = value;
        } else {
            std::fprintf(stderr, "quorvant-speed: unknown option '%s' (%s --help)\n", option.c_str(), argv[0]);
            return false;
        }
        if (option == "--sizes" && options.sizes.empty()) {
            std::fprintf(stderr, "quorvant-speed: --sizes names no size\n");
            return false;
        }
    }
    return true;
}

// The thread counts in the order measured; 1 always comes first, since the
// efficiency and the per-stage times need it. The default plan stops at the
// cores there are.
std::vector<int> ThreadPlan(const std::vector<int>& asked, int allCores)
{
    std::set<int> counts(asked.begin(), asked.end());
    if (asked.empty())
        for (int n : {2, 4, 8, allCores})
            if (n <= allCores)
                counts.insert(n);
    counts.insert(1);
    return {counts.begin(), counts.end()};
}

std::string CpuModel()
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0) {
            const std::size_t colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    return "unknown processor";
}

std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one.empty() ? "unknown" : one;
}

std::string Now()
{
    const std::time_t t = std::time(nullptr);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", std::gmtime(&t));
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options))
        return 2;
    const int allCores = std::max(1u, std::thread::hardware_concurrency());
    const std::vector<int> threads = ThreadPlan(options.threads, allCores);
    const auto started = std::chrono::steady_clock::now();

    std::printf("Quorvant speed, %s, %s, %d cores, load average %s at the start\n", Now().c_str(), CpuModel().c_str(),
                allCores, LoadAverage().c_str());
    std::printf("ours: one wave of the default look from the bilateral stage down to the 8-bit picture in the\n"
                "      copy-out callback (one smoothing iteration from the input, DoG blurs and threshold,\n"
                "      quantization, warp sharpening, Lab to BGR), and the waves a parameter change sets off\n");
    std::printf("OpenCV cartoon recipe: bilateralFilter(d 9, sigmaColor 75, sigmaSpace 75) twice on the colour\n"
                "      picture; grey, medianBlur 7, adaptiveThreshold(mean, block 9, C 2); bitwise_and with it\n");
    std::printf("%s;\n      cv::setNumThreads is set to our thread count in every column\n",
                OpenCvCartoon::Describe().c_str());
    std::printf("pictures: %s tiled with mirrored tiles to each size, no pixel scaled;\n"
                "      the runs of all cases and thread counts are interleaved\n",
                options.photo == std::string(QUORVANT_SOURCE_DIR) + "/" + kPhoto ? kPhoto : options.photo.c_str());
    std::fflush(stdout);

    EngineWaves engine;
    for (const Size& size : options.sizes) {
        BgrPicture picture;
        std::string error;
        SizeResult result;
        EngineWaves::SetThreads(threads.back());
        if (!TilePhoto(options.photo, size.width, size.height, picture, error) || !engine.Load(picture, error) ||
            !MeasurePicture(engine, picture, threads, options.repetitions, result, error)) {
            std::fprintf(stderr, "quorvant-speed: %u x %u: %s\n", size.width, size.height, error.c_str());
            return 1;
        }
        PrintResult(result, allCores, stdout);
        PrintKernelPasses(size.width, size.height, std::min(options.repetitions, 3), stdout);
    }
    PrintMachineScaling(threads, stdout);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("\nload average %s at the end; %.0f s in all\n", LoadAverage().c_str(), seconds);
    return 0;
}
