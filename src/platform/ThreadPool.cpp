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

// Lets a worker leave a loop between two chunks when callers came since it
// joined: when more workers are in loops than the pool has room for beside
// the callers, or more in this loop than its share. The rows it would have
// taken go to the threads that stay. Each leave is claimed on one counter
// and then taken off the other, so no more workers leave than need to.
struct Shed {
    std::atomic<int>& working; // workers inside any loop
    std::atomic<int>& inside;  // ... inside this loop
    const std::atomic<int>& callers;
    int workers;
    bool left = false;

    // The workers the pool has room for beside c callers, and one loop's share of them.
    static int Room(int workers, int c) { return workers + 1 - c; }
    static int Share(int workers, int c) { return c > 0 ? (Room(workers, c) + c - 1) / c : workers; }

    bool Leave()
    {
        const int c = callers.load();
        for (int now = working.load(); now > Room(workers, c);)
            if (working.compare_exchange_weak(now, now - 1)) {
                inside.fetch_sub(1);
                return left = true;
            }
        for (int now = inside.load(); now > Share(workers, c);)
            if (inside.compare_exchange_weak(now, now - 1)) {
                working.fetch_sub(1);
                return left = true;
            }
        return false;
    }
};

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
// last row of a run included), until every run is empty or a body failed. A
// worker leaves (shed) only with its own run empty: the others may already
// have found every run empty and be waiting only for the workers inside.
void RunRuns(Loop& loop, int lane, Shed* shed)
{
    std::atomic<std::uint64_t>& own = loop.runs[lane].rows;
    for (;;) {
        if (loop.failed.load(std::memory_order_relaxed))
            return;
        std::uint64_t rows = own.load();
        if (Front(rows) >= Back(rows) && shed && shed->Leave())
            return;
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
// a helper, which passes shed.
void RunChunks(Loop& loop, int lane, Shed* shed = nullptr)
{
    if (loop.runs) {
        RunRuns(loop, lane, shed);
        return;
    }
    for (;;) {
        if (loop.failed.load(std::memory_order_relaxed) || (shed && shed->Leave()))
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

// The workers, shared by every thread that runs a loop. A loop is offered to
// them as tickets in a slot of its own: each worker that finds a slot with
// tickets takes one and joins that loop; the caller, once it has no rows
// left, withdraws the tickets nobody took and waits only for the workers that
// joined. So a loop never waits for a worker that was slow to wake. The
// hand-off is lock-free: a worker announces itself in the slot's busy count
// before it takes a ticket, so the caller, which withdraws the tickets before
// it waits for that count to reach 0, never returns while a worker may still
// touch its loop.
//
// Loops of different threads (engines side by side) run at the same time,
// each in its slot. The callers take part in their loops, so the workers in
// loops at once are held to the pool's threads less the callers, and each
// loop to its share of them: the cores are never oversubscribed, and a loop
// runs on fewer threads while others run. A loop that finds every slot taken
// runs on its caller alone.
class Pool {
public:
    explicit Pool(int workers)
    {
        for (Slot& slot : slots_)
            slot.runs.reset(new RowRun[static_cast<std::size_t>(workers) + 1]);
        threads_.reserve(static_cast<std::size_t>(workers));
        for (int i = 0; i < workers; ++i) {
            try {
                threads_.emplace_back([this, i] { WorkerMain(i); });
            } catch (...) {
                break; // out of threads: the loops run on those that started
            }
        }
        workers_ = static_cast<int>(threads_.size());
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

    int Workers() const { return workers_; }

    // Runs the loop with up to helpers workers; false, with nothing run, when
    // every slot is taken. spreadRuns: the rows are cut into helpers + 1 runs
    // of about equal length.
    bool Run(Loop& loop, int helpers, bool spreadRuns)
    {
        Slot* slot = ClaimSlot();
        if (!slot)
            return false;
        callers_.fetch_add(1);
        if (spreadRuns) {
            loop.runs = slot->runs.get();
            loop.runCount = helpers + 1;
            for (int i = 0; i <= helpers; ++i) {
                const auto lane = static_cast<std::uint64_t>(i);
                const auto lanes = static_cast<std::uint64_t>(loop.runCount);
                slot->runs[static_cast<std::size_t>(i)].rows.store(
                    Pack(loop.count * lane / lanes, loop.count * (lane + 1) / lanes));
            }
        }
        slot->loop.store(&loop);
        slot->tickets.store(helpers);
        Wake();
        t_inLoop = true;
        RunChunks(loop, 0);
        t_inLoop = false;
        slot->tickets.store(0);
        WaitForHelpers(*slot);
        slot->loop.store(nullptr);
        callers_.fetch_sub(1);
        slot->claimed.store(false);
        // Fewer callers leave room for more workers in the loops still running.
        if (LoopsWaiting())
            Wake();
        return true;
    }

private:
    static constexpr int kSlots = 32;

    struct Slot {
        std::atomic<bool> claimed{false};
        std::atomic<Loop*> loop{nullptr};
        std::atomic<int> inside{0}; // workers running the loop's rows
        std::atomic<int> tickets{0};
        std::atomic<int> busy{0};
        std::atomic<bool> callerSleeps{false};
        std::unique_ptr<RowRun[]> runs; // one a thread, for the loops spread in runs
    };

    Slot* ClaimSlot()
    {
        for (Slot& slot : slots_) {
            bool free = false;
            if (slot.claimed.compare_exchange_strong(free, true))
                return &slot;
        }
        return nullptr;
    }

    bool LoopsWaiting() const
    {
        for (const Slot& slot : slots_)
            if (slot.tickets.load() > 0)
                return true;
        return false;
    }

    void Wake()
    {
        generation_.fetch_add(1);
        if (sleepers_.load() > 0)
            generation_.notify_all();
    }

    void WaitForHelpers(Slot& slot)
    {
        const auto until = std::chrono::steady_clock::now() + kPollTime;
        for (int round = 0; slot.busy.load() != 0; ++round) {
            if (round % 16 == 15 && std::chrono::steady_clock::now() > until) {
                slot.callerSleeps.store(true);
                for (int busy = slot.busy.load(); busy != 0; busy = slot.busy.load())
                    slot.busy.wait(busy);
                slot.callerSleeps.store(false);
                return;
            }
            Relax(round);
        }
    }

    // Waits for a generation other than seen, polling first, then asleep.
    void NextGeneration(std::uint32_t seen)
    {
        const auto until = std::chrono::steady_clock::now() + kPollTime;
        for (int round = 0;; ++round) {
            if (generation_.load() != seen)
                return;
            if (round % 16 == 15 && std::chrono::steady_clock::now() > until)
                break;
            Relax(round);
        }
        sleepers_.fetch_add(1);
        while (generation_.load() == seen)
            generation_.wait(seen);
        sleepers_.fetch_sub(1);
    }

    // Joins one loop that has tickets and room for this worker, starting the
    // search at the worker's own slot so that the workers spread over the
    // loops; false when there was none.
    bool JoinALoop(int self)
    {
        const int callers = callers_.load();
        if (callers == 0)
            return false;
        // The callers run on cores of their own: the workers in loops at
        // once are held to the rest, each loop to its share.
        const int room = Shed::Room(workers_, callers);
        const int share = Shed::Share(workers_, callers);
        for (int k = 0; k < kSlots; ++k) {
            Slot& slot = slots_[(self + k) % kSlots];
            if (slot.tickets.load() <= 0 || slot.inside.load() >= share)
                continue;
            int working = working_.load();
            do {
                if (working >= room)
                    return false;
            } while (!working_.compare_exchange_weak(working, working + 1));
            slot.busy.fetch_add(1);
            int tickets = slot.tickets.load();
            while (tickets > 0 && !slot.tickets.compare_exchange_weak(tickets, tickets - 1)) {}
            Shed shed{working_, slot.inside, callers_, workers_};
            if (tickets > 0) {
                slot.inside.fetch_add(1);
                RunChunks(*slot.loop.load(), tickets, &shed);
                if (!shed.left)
                    slot.inside.fetch_sub(1);
            }
            if (!shed.left)
                working_.fetch_sub(1);
            if (slot.busy.fetch_sub(1) == 1 && slot.callerSleeps.load())
                slot.busy.notify_all();
            if (tickets > 0)
                return true;
        }
        return false;
    }

    void WorkerMain(int self)
    {
        t_inLoop = true;
        for (;;) {
            // The generation is read before the slots are searched: a loop
            // offered after that search changes it, so it is never missed.
            const std::uint32_t seen = generation_.load();
            if (stop_.load())
                return;
            if (!JoinALoop(self))
                NextGeneration(seen);
        }
    }

    // All atomics are sequentially consistent: the hand-off above relies on
    // the order of busy, tickets and callerSleeps being the same for all.
    std::atomic<std::uint32_t> generation_{0}; // bumped for every loop offered, every end that frees room, and stop
    std::atomic<int> callers_{0};              // threads running a loop in a slot
    std::atomic<int> working_{0};              // workers inside a loop
    std::atomic<int> sleepers_{0};
    std::atomic<bool> stop_{false};
    int workers_ = 0;
    Slot slots_[kSlots];
    std::vector<std::thread> threads_;
};

// Guards the pool's creation and destruction; a loop holds it only while it
// counts itself in. It is constant-initialised and has no destructor,
// so the unload hook and static destruction may use it in either order.
static_assert(std::is_trivially_destructible_v<std::mutex>);
std::mutex g_poolMutex;
Pool* g_pool = nullptr;
std::atomic<int> g_requestedThreads{0}; // 0: from the environment
std::atomic<int> g_workers{0};          // of g_pool, for the readers that take no lock
std::atomic<int> g_loopsRunning{0};     // loops using g_pool now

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

// With g_poolMutex held, so that no loop starts meanwhile: waits for the
// loops running on the pool, then joins its workers.
void StopLocked()
{
    for (int running = g_loopsRunning.load(); running != 0; running = g_loopsRunning.load())
        g_loopsRunning.wait(running);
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
    const int threads = ConfiguredThreads();
    Pool* pool = nullptr;
    {
        // Held only to find (or make) the pool and count this loop in: the
        // stop waits for the loops counted in before it deletes the pool.
        std::lock_guard<std::mutex> lock(g_poolMutex);
        if (threads > 1 && !g_pool) {
            g_pool = new Pool(threads - 1);
            g_workers = g_pool->Workers();
        }
        if (threads > 1 && g_pool->Workers() > 0) {
            pool = g_pool;
            g_loopsRunning.fetch_add(1);
        }
    }
    if (!pool) {
        fn(context, first, end);
        return;
    }
    struct CountedOut {
        ~CountedOut()
        {
            if (g_loopsRunning.fetch_sub(1) == 1)
                g_loopsRunning.notify_all();
        }
    } countedOut;

    Loop loop;
    loop.fn = fn;
    loop.context = context;
    loop.first = first;
    loop.count = count;
    loop.chunk = static_cast<std::uint64_t>(ParallelChunkRows(static_cast<std::int64_t>(count), threads));
    const std::uint64_t chunks = (count + loop.chunk - 1) / loop.chunk;
    const int helpers =
        static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(pool->Workers()), chunks - 1));
    // A run's rows are counted in 32 bits; longer loops take the counter.
    const bool spreadRuns = spread == RowSpread::runs && count <= 0xffffffffu;
    if (!pool->Run(loop, helpers, spreadRuns)) {
        fn(context, first, end); // every slot taken
        return;
    }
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
