#include "platform/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace Quorvant {

namespace {

constexpr int kMaxThreads = 512;

// One thread's run of a loop's rows under RowSpread::runs: rows [front, back)
// counted from the loop's first row, packed as back << 32 | front, so that the
// owner's take from the front and another thread's take-over of the back half
// are each one compare-and-swap. One cache line each: the owners' takes do not
// disturb each other.
struct alignas(64) RowRun {
    std::atomic<std::uint64_t> rows{0};
};

constexpr std::uint64_t Pack(std::uint64_t front, std::uint64_t back) { return back << 32 | front; }
constexpr std::uint64_t Front(std::uint64_t rows) { return rows & 0xffffffffu; }
constexpr std::uint64_t Back(std::uint64_t rows) { return rows >> 32; }

// One parallel loop: the rows still to hand out and the first failure.
struct Loop {
    RowRangeFunction fn = nullptr;
    void* context = nullptr;
    std::int64_t first = 0;
    std::uint64_t count = 0;
    std::uint64_t chunk = 1;
    std::atomic<std::uint64_t> next{0};
    // RowSpread::runs: a run for the caller (0) and one for each helper.
    RowRun* runs = nullptr;
    int runCount = 0;
    std::atomic<bool> failed{false};
    std::mutex errorMutex;
    std::exception_ptr error;
};

// Set on every worker and on a caller while it runs rows: a loop started
// there runs serially instead of waiting for the pool it is part of.
thread_local bool t_inLoop = false;

// Runs rows [at, stop) of the loop (counted from its first row); false when
// the body threw, whose exception the loop then keeps, the first one only.
bool RunRows(Loop& loop, std::uint64_t at, std::uint64_t stop)
{
    try {
        loop.fn(loop.context, loop.first + static_cast<std::int64_t>(at), loop.first + static_cast<std::int64_t>(stop));
        return true;
    } catch (...) {
        std::lock_guard<std::mutex> lock(loop.errorMutex);
        if (!loop.error)
            loop.error = std::current_exception();
        loop.failed.store(true, std::memory_order_relaxed);
        return false;
    }
}

// RowSpread::runs: chunks from the front of the thread's own run; when it is
// empty, the back half of the longest run left becomes the thread's own (the
// last row of a run included), until every run is empty or a body failed.
void RunRuns(Loop& loop, int lane)
{
    std::atomic<std::uint64_t>& own = loop.runs[lane].rows;
    for (;;) {
        if (loop.failed.load(std::memory_order_relaxed))
            return;
        std::uint64_t rows = own.load();
        if (Front(rows) < Back(rows)) {
            const std::uint64_t stop = std::min(Back(rows), Front(rows) + loop.chunk);
            if (own.compare_exchange_weak(rows, Pack(stop, Back(rows))) && !RunRows(loop, Front(rows), stop))
                return;
            continue;
        }
        int victim = -1;
        std::uint64_t most = 0;
        for (int i = 0; i < loop.runCount; ++i) {
            const std::uint64_t other = loop.runs[i].rows.load();
            if (Back(other) - Front(other) > most) {
                most = Back(other) - Front(other);
                victim = i;
            }
        }
        if (victim < 0)
            return;
        std::uint64_t other = loop.runs[victim].rows.load();
        if (Front(other) >= Back(other))
            continue;
        const std::uint64_t middle = Front(other) + (Back(other) - Front(other)) / 2;
        // Nobody changes an empty run but its owner, so the store cannot
        // overwrite another thread's take.
        if (loop.runs[victim].rows.compare_exchange_strong(other, Pack(Front(other), middle)))
            own.store(Pack(middle, Back(other)));
    }
}

// Takes chunks from the loop's counter, or from the runs, until none is left
// or a body failed. lane is the thread's run: 0 for the caller, the ticket for
// a helper.
void RunChunks(Loop& loop, int lane)
{
    if (loop.runs) {
        RunRuns(loop, lane);
        return;
    }
    for (;;) {
        if (loop.failed.load(std::memory_order_relaxed))
            return;
        const std::uint64_t at = loop.next.fetch_add(loop.chunk, std::memory_order_relaxed);
        if (at >= loop.count)
            return;
        if (!RunRows(loop, at, std::min(loop.count, at + loop.chunk)))
            return;
    }
}

// A pause in a polling loop: tells the processor that this thread waits, and
// after a while gives the core to any other runnable thread.
inline void Relax(int round)
{
#if defined(__x86_64__) || defined(__i386__)
    if (round < 64) {
        __builtin_ia32_pause();
        return;
    }
#else
    (void)round;
#endif
    std::this_thread::yield();
}

// How long a worker keeps looking for the next loop before it sleeps, and the
// caller for its helpers before it sleeps: the loops of one wave follow each
// other within microseconds, so a worker that has just finished one catches
// the next without the cost of a wake-up, while an idle engine's workers are
// all asleep within a fraction of a millisecond. The polling yields the core
// after a few rounds, so on a busy machine it costs others little.
constexpr auto kPollTime = std::chrono::microseconds(200);

// The workers. A loop is offered to them as tickets: each worker that sees a
// new loop and takes a ticket joins it; the caller, once it has no rows left,
// withdraws the tickets nobody took and waits only for the workers that
// joined. So a loop never waits for a worker that was slow to wake. The
// hand-off is lock-free: a worker announces itself in busy_ before it takes a
// ticket, so the caller, which withdraws the tickets before it waits for busy_
// to reach 0, never returns while a worker may still touch its loop.
class Pool {
public:
    explicit Pool(int workers) : runs_(new RowRun[static_cast<std::size_t>(workers) + 1])
    {
        threads_.reserve(static_cast<std::size_t>(workers));
        for (int i = 0; i < workers; ++i) {
            try {
                threads_.emplace_back([this] { WorkerMain(); });
            } catch (...) {
                break; // out of threads: the loops run on those that started
            }
        }
    }
    ~Pool()
    {
        stop_.store(true);
        generation_.fetch_add(1);
        generation_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    int Workers() const { return static_cast<int>(threads_.size()); }

    // spreadRuns: the rows are cut into helpers + 1 runs of about equal length.
    void Run(Loop& loop, int helpers, bool spreadRuns)
    {
        if (spreadRuns) {
            loop.runs = runs_.get();
            loop.runCount = helpers + 1;
            for (int i = 0; i <= helpers; ++i) {
                const auto lane = static_cast<std::uint64_t>(i);
                const auto lanes = static_cast<std::uint64_t>(loop.runCount);
                runs_[static_cast<std::size_t>(i)].rows.store(
                    Pack(loop.count * lane / lanes, loop.count * (lane + 1) / lanes));
            }
        }
        loop_.store(&loop);
        tickets_.store(helpers);
        generation_.fetch_add(1);
        if (sleepers_.load() > 0)
            generation_.notify_all();
        t_inLoop = true;
        RunChunks(loop, 0);
        t_inLoop = false;
        tickets_.store(0);
        WaitForHelpers();
        loop_.store(nullptr);
    }

private:
    void WaitForHelpers()
    {
        const auto until = std::chrono::steady_clock::now() + kPollTime;
        for (int round = 0; busy_.load() != 0; ++round) {
            if (round % 16 == 15 && std::chrono::steady_clock::now() > until) {
                callerSleeps_.store(true);
                for (int busy = busy_.load(); busy != 0; busy = busy_.load())
                    busy_.wait(busy);
                callerSleeps_.store(false);
                return;
            }
            Relax(round);
        }
    }

    // Waits for a generation other than seen, polling first, then asleep.
    std::uint32_t NextGeneration(std::uint32_t seen)
    {
        const auto until = std::chrono::steady_clock::now() + kPollTime;
        for (int round = 0;; ++round) {
            const std::uint32_t now = generation_.load();
            if (now != seen)
                return now;
            if (round % 16 == 15 && std::chrono::steady_clock::now() > until)
                break;
            Relax(round);
        }
        sleepers_.fetch_add(1);
        std::uint32_t now = generation_.load();
        while (now == seen) {
            generation_.wait(seen);
            now = generation_.load();
        }
        sleepers_.fetch_sub(1);
        return now;
    }

    void WorkerMain()
    {
        t_inLoop = true;
        // Generation 0 is the pool's start: a loop or a stop that came before
        // this thread got going is still seen as new.
        std::uint32_t seen = 0;
        for (;;) {
            seen = NextGeneration(seen);
            if (stop_.load())
                return;
            busy_.fetch_add(1);
            int tickets = tickets_.load();
            while (tickets > 0 && !tickets_.compare_exchange_weak(tickets, tickets - 1)) {
            }
            if (tickets > 0)
                RunChunks(*loop_.load(), tickets);
            if (busy_.fetch_sub(1) == 1 && callerSleeps_.load())
                busy_.notify_all();
        }
    }

    // All atomics are sequentially consistent: the hand-off above relies on
    // the order of busy_, tickets_ and callerSleeps_ being the same for all.
    std::atomic<std::uint32_t> generation_{0}; // bumped for every loop and for stop
    std::atomic<Loop*> loop_{nullptr};
    std::atomic<int> tickets_{0};
    std::atomic<int> busy_{0};
    std::atomic<int> sleepers_{0};
    std::atomic<bool> callerSleeps_{false};
    std::atomic<bool> stop_{false};
    std::unique_ptr<RowRun[]> runs_; // one a thread, for the loops spread in runs
    std::vector<std::thread> threads_;
};

// Guards the pool's creation and destruction and is held by the one caller
// whose loop uses the pool. It is constant-initialised and has no destructor,
// so the unload hook and static destruction may use it in either order.
static_assert(std::is_trivially_destructible_v<std::mutex>);
std::mutex g_poolMutex;
Pool* g_pool = nullptr;
std::atomic<int> g_requestedThreads{0}; // 0: from the environment
std::atomic<int> g_workers{0};          // of g_pool, for the readers that take no lock

// A positive thread count at the start of the variable's text ("4", or the
// first entry of a list such as "4,2"); 0 when there is none.
int ThreadsFromEnvironment(const char* name)
{
    const char* text = std::getenv(name);
    if (!text)
        return 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || value < 1)
        return 0;
    return static_cast<int>(std::min<long>(value, kMaxThreads));
}

int ConfiguredThreads()
{
    if (const int requested = g_requestedThreads.load())
        return requested;
    for (const char* name : {"QUORVANT_THREADS", "OMP_NUM_THREADS"})
        if (const int threads = ThreadsFromEnvironment(name))
            return threads;
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 1 : static_cast<int>(std::min<unsigned>(hardware, kMaxThreads));
}

void StopLocked()
{
    delete g_pool;
    g_pool = nullptr;
    g_workers = 0;
}

// Joins the workers at process exit when the engine is linked statically.
struct PoolReaper {
    ~PoolReaper() { StopThreadPool(); }
} g_reaper;

} // namespace

// Each thread takes about this many chunks of a loop: enough for the threads
// that started late or were slowed by other processes to even out, few enough
// that the shared counter is not fought over row by row.
constexpr std::int64_t kChunksPerThread = 8;

std::int64_t ParallelChunkRows(std::int64_t count, int threads)
{
    const std::int64_t perChunk = count / (std::int64_t{std::max(threads, 1)} * kChunksPerThread);
    return std::max<std::int64_t>(perChunk, 1);
}

void RunParallelRows(std::int64_t first, std::int64_t end, RowRangeFunction fn, void* context, RowSpread spread)
{
    if (end <= first)
        return;
    const std::uint64_t count = static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(first);
    if (count == 1 || t_inLoop) {
        fn(context, first, end);
        return;
    }
    std::unique_lock<std::mutex> lock(g_poolMutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        // Another thread's loop has the pool.
        fn(context, first, end);
        return;
    }
    const int threads = ConfiguredThreads();
    if (threads > 1 && !g_pool) {
        g_pool = new Pool(threads - 1);
        g_workers = g_pool->Workers();
    }
    if (threads <= 1 || g_pool->Workers() == 0) {
        lock.unlock();
        fn(context, first, end);
        return;
    }

    Loop loop;
    loop.fn = fn;
    loop.context = context;
    loop.first = first;
    loop.count = count;
    loop.chunk = static_cast<std::uint64_t>(ParallelChunkRows(static_cast<std::int64_t>(count), threads));
    const std::uint64_t chunks = (count + loop.chunk - 1) / loop.chunk;
    const int helpers = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(g_pool->Workers()),
                                                                 chunks - 1));
    // A run's rows are counted in 32 bits; longer loops take the counter.
    const bool spreadRuns = spread == RowSpread::runs && count <= 0xffffffffu;
    g_pool->Run(loop, helpers, spreadRuns);
    lock.unlock();
    if (loop.error)
        std::rethrow_exception(loop.error);
}

int ParallelThreads() { return ConfiguredThreads(); }

void SetParallelThreads(int threads)
{
    if (t_inLoop)
        return;
    std::lock_guard<std::mutex> lock(g_poolMutex);
    StopLocked();
    g_requestedThreads = threads == 0 ? 0 : std::clamp(threads, 1, kMaxThreads);
}

void StopThreadPool()
{
    if (t_inLoop)
        return; // a loop body cannot stop the pool it runs on
    std::lock_guard<std::mutex> lock(g_poolMutex);
    StopLocked();
}

int ThreadPoolWorkers() { return g_workers.load(); }

} // namespace Quorvant
