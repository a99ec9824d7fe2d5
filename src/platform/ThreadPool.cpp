#include "platform/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace Quorvant {

namespace {

constexpr int kMaxThreads = 512;

// One parallel loop: the rows still to hand out and the first failure.
struct Loop {
    RowRangeFunction fn = nullptr;
    void* context = nullptr;
    std::int64_t first = 0;
    std::uint64_t count = 0;
    std::uint64_t chunk = 1;
    std::atomic<std::uint64_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex errorMutex;
    std::exception_ptr error;
};

// Set on every worker and on a caller while it runs rows: a loop started
// there runs serially instead of waiting for the pool it is part of.
thread_local bool t_inLoop = false;

// Takes chunks from the loop's counter until none is left or a body failed.
void RunChunks(Loop& loop)
{
    for (;;) {
        if (loop.failed.load(std::memory_order_relaxed))
            return;
        const std::uint64_t at = loop.next.fetch_add(loop.chunk, std::memory_order_relaxed);
        if (at >= loop.count)
            return;
        const std::uint64_t stop = std::min(loop.count, at + loop.chunk);
        try {
            loop.fn(loop.context, loop.first + static_cast<std::int64_t>(at),
                    loop.first + static_cast<std::int64_t>(stop));
        } catch (...) {
            std::lock_guard<std::mutex> lock(loop.errorMutex);
            if (!loop.error)
                loop.error = std::current_exception();
            loop.failed.store(true, std::memory_order_relaxed);
            return;
        }
    }
}

// The workers. A loop is offered to them as tickets: each worker that wakes
// and finds a ticket joins the loop; the caller, once it has no rows left,
// withdraws the tickets nobody took and waits only for the workers that
// joined. So a loop never waits for a worker that was slow to wake.
class Pool {
public:
    explicit Pool(int workers)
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
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    int Workers() const { return static_cast<int>(threads_.size()); }

    void Run(Loop& loop, int helpers)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            loop_ = &loop;
            tickets_ = helpers;
        }
        if (helpers >= Workers())
            wake_.notify_all();
        else
            for (int i = 0; i < helpers; ++i)
                wake_.notify_one();
        t_inLoop = true;
        RunChunks(loop);
        t_inLoop = false;
        std::unique_lock<std::mutex> lock(mutex_);
        tickets_ = 0;
        done_.wait(lock, [this] { return busy_ == 0; });
        loop_ = nullptr;
    }

private:
    void WorkerMain()
    {
        t_inLoop = true;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || tickets_ > 0; });
            if (stop_)
                return;
            --tickets_;
            ++busy_;
            Loop* loop = loop_;
            lock.unlock();
            RunChunks(*loop);
            lock.lock();
            if (--busy_ == 0)
                done_.notify_one();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_; // workers sleep here between loops
    std::condition_variable done_; // the caller waits here for the joined workers
    Loop* loop_ = nullptr;
    int tickets_ = 0;
    int busy_ = 0;
    bool stop_ = false;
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

std::int64_t ParallelChunkRows(std::int64_t count, int threads)
{
    const std::int64_t perChunk = count / (std::int64_t{std::max(threads, 1)} * 64);
    return std::max<std::int64_t>(perChunk, 1);
}

void RunParallelRows(std::int64_t first, std::int64_t end, RowRangeFunction fn, void* context)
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
    g_pool->Run(loop, helpers);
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
