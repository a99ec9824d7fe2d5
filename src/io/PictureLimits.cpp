#include "io/PictureLimits.h"

#include "io/FileState.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

namespace Quorvant {

namespace {

constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();

// The first number in a file ("max" and unreadable files give kUnknown).
std::uint64_t ReadNumber(const std::string& path)
{
    std::ifstream file(path);
    unsigned long long value = 0;
    if (!(file >> value))
        return kUnknown;
    return value;
}

std::uint64_t MemAvailable()
{
    std::FILE* file = std::fopen("/proc/meminfo", "r");
    if (!file)
        return kUnknown;
    char line[256];
    std::uint64_t bytes = kUnknown;
    while (std::fgets(line, sizeof line, file)) {
        unsigned long long kib = 0;
        if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
            bytes = kib * 1024;
            break;
        }
    }
    std::fclose(file);
    return bytes;
}

// Room left under the memory limit of the process's cgroup (v2, then v1).
std::uint64_t CgroupRoom()
{
    std::ifstream self("/proc/self/cgroup");
    std::string line, v2, v1;
    while (std::getline(self, line)) {
        if (line.rfind("0::", 0) == 0)
            v2 = line.substr(3);
        else if (const std::size_t at = line.find(":memory:"); at != std::string::npos)
            v1 = line.substr(at + 8);
    }
    auto room = [](std::uint64_t limit, std::uint64_t usage) {
        if (limit == kUnknown || usage == kUnknown)
            return kUnknown;
        return limit > usage ? limit - usage : 0;
    };
    std::uint64_t best = kUnknown;
    if (!v2.empty()) {
        const std::string dir = "/sys/fs/cgroup" + (v2 == "/" ? std::string() : v2);
        best = std::min(best, room(ReadNumber(dir + "/memory.max"), ReadNumber(dir + "/memory.current")));
    }
    for (const std::string& dir : {"/sys/fs/cgroup/memory" + v1, std::string("/sys/fs/cgroup/memory")}) {
        const std::uint64_t r =
            room(ReadNumber(dir + "/memory.limit_in_bytes"), ReadNumber(dir + "/memory.usage_in_bytes"));
        if (r != kUnknown) {
            best = std::min(best, r);
            break;
        }
    }
    return best;
}

} // namespace

std::uint64_t PixelLimit() { return CurrentPictureFileState().pixelLimit; }

bool SetPixelLimit(std::uint64_t pixels)
{
    if (pixels > kHighestPixelLimit)
        return false;
    CurrentPictureFileState().pixelLimit = pixels ? pixels : kDefaultPixelLimit;
    return true;
}

std::uint64_t AvailableMemory() { return std::min(MemAvailable(), CgroupRoom()); }

} // namespace Quorvant
