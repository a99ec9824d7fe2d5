#include "platform/LargeBuffers.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Quorvant {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a buffer is not worth a page of its own.
constexpr std::size_t kLargeBuffer = std::size_t{4} << 20;
// The most that released large buffers keep, and the share of the machine's
// memory above which they keep nothing more.
constexpr std::size_t kMostKept = std::size_t{1} << 30;
constexpr std::size_t kKeptShare = 16;

std::size_t KeptLimit()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return std::min(kMostKept, static_cast<std::size_t>(pages) / kKeptShare * static_cast<std::size_t>(pageSize));
}

// Large buffers handed out (with their rounded sizes) and those released
// under KeepReleasedBuffers and kept for the next request of the same size,
// oldest first. The next picture's wave asks for buffers of the same few
// sizes as the last one's, so a batch of pictures of one size reuses pages
// that are already there instead of having the system fault in and zero fresh
// ones for every picture.
struct Kept {
    std::unordered_map<void*, std::size_t> live;
    std::vector<std::pair<void*, std::size_t>> idle;
    std::size_t idleBytes = 0;
    const std::size_t limit = KeptLimit();
};

// Set while this thread takes an engine apart to build a fresh one (see
// KeepReleasedBuffers).
thread_local int t_keeping = 0;

// The store is made on first use and given back by the unload hook; the
// mutex is constant-initialised and has no destructor, so that buffers
// released by static destructors after that hook still find it (an empty
// store: a buffer it does not know is simply freed).
static_assert(std::is_trivially_destructible_v<std::mutex>);
std::mutex g_keptMutex;
Kept* g_kept = nullptr;

// With g_keptMutex held; null when no store can be made.
Kept* TheKept()
{
    if (!g_kept)
        g_kept = new (std::nothrow) Kept;
    return g_kept;
}

// A new buffer of rounded bytes (a multiple of kHugePage) on a huge page's boundary.
void* AlignedBuffer(std::size_t rounded)
{
    void* buffer = std::aligned_alloc(kHugePage, rounded);
    // Advice only: without huge pages the buffer works the same.
    if (buffer)
        (void)madvise(buffer, rounded, MADV_HUGEPAGE);
    return buffer;
}
} // namespace

void* AllocatePictureBuffer(std::size_t bytes)
{
    if (bytes < kLargeBuffer) {
        void* buffer = std::malloc(bytes);
        if (buffer) {
            // An address once given to a large buffer that went back to the
            // system without ReleasePictureBuffer must not be taken for one.
            const std::lock_guard<std::mutex> lock(g_keptMutex);
            if (g_kept)
                g_kept->live.erase(buffer);
        }
        return buffer;
    }
    // aligned_alloc needs a size that is a multiple of the alignment.
    if (bytes > static_cast<std::size_t>(-1) - kHugePage)
        return nullptr;
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    std::vector<void*> freed;
    {
        const std::lock_guard<std::mutex> lock(g_keptMutex);
        Kept* store = TheKept();
        if (!store)
            return AlignedBuffer(rounded);
        Kept& kept = *store;
        for (auto it = kept.idle.rbegin(); it != kept.idle.rend(); ++it) {
            if (it->second != rounded)
                continue;
            void* buffer = it->first;
            kept.idle.erase(std::next(it).base());
            kept.idleBytes -= rounded;
            try {
                kept.live.emplace(buffer, rounded);
            } catch (...) {
                // Not kept track of: it is freed when released, as a small one is.
            }
            return buffer;
        }
        // None of this size: the oldest kept buffers make room for the new one,
        // so that what is kept never adds to the most that was in use at once.
        std::size_t made = 0, dropped = 0;
        for (; dropped < kept.idle.size() && made < rounded; ++dropped)
            made += kept.idle[dropped].second;
        try {
            freed.reserve(dropped);
        } catch (...) {
            dropped = made = 0; // kept as they are: the new buffer comes beside them
        }
        for (std::size_t k = 0; k < dropped; ++k)
            freed.push_back(kept.idle[k].first);
        kept.idleBytes -= made;
        kept.idle.erase(kept.idle.begin(), kept.idle.begin() + static_cast<std::ptrdiff_t>(dropped));
    }
    for (void* block : freed)
        std::free(block);
    void* buffer = AlignedBuffer(rounded);
    if (!buffer)
        return nullptr;
    try {
        const std::lock_guard<std::mutex> lock(g_keptMutex);
        if (Kept* kept = TheKept())
            kept->live[buffer] = rounded;
    } catch (...) {
        // Not kept track of: it is freed when released, as a small one is.
    }
    return buffer;
}

void ReleasePictureBuffer(void* buffer) noexcept
{
    if (!buffer)
        return;
    const std::lock_guard<std::mutex> lock(g_keptMutex);
    if (!g_kept) {
        std::free(buffer);
        return;
    }
    Kept& kept = *g_kept;
    const auto found = kept.live.find(buffer);
    if (found == kept.live.end()) {
        std::free(buffer);
        return;
    }
    const std::size_t rounded = found->second;
    kept.live.erase(found);
    bool keep = t_keeping > 0 && rounded <= kept.limit;
    if (keep) {
        try {
            kept.idle.emplace_back(buffer, rounded);
            kept.idleBytes += rounded;
        } catch (...) {
            keep = false;
        }
    }
    if (!keep)
        std::free(buffer);
    // Beyond the limit the oldest go.
    std::size_t dropped = 0;
    for (; kept.idleBytes > kept.limit && dropped < kept.idle.size(); ++dropped) {
        kept.idleBytes -= kept.idle[dropped].second;
        std::free(kept.idle[dropped].first);
    }
    kept.idle.erase(kept.idle.begin(), kept.idle.begin() + static_cast<std::ptrdiff_t>(dropped));
}

void ReleaseKeptPictureBuffers() noexcept
{
    const std::lock_guard<std::mutex> lock(g_keptMutex);
    if (!g_kept)
        return;
    for (const auto& [buffer, bytes] : g_kept->idle)
        std::free(buffer);
    delete g_kept;
    g_kept = nullptr;
}

KeepReleasedBuffers::KeepReleasedBuffers() { ++t_keeping; }

KeepReleasedBuffers::~KeepReleasedBuffers() { --t_keeping; }

} // namespace Quorvant
