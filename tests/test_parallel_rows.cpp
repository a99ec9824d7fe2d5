// The engine's parallel loop and its worker pool: every row exactly once,
// loops inside loops, loops from two threads at once, exceptions carried back
// to the caller, the thread count from the environment, and workers that are
// really gone once the pool is stopped; loops spread in runs.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/ParallelFor.h"
#include "platform/ThreadPool.h"

namespace {

class ParallelRowsTest : public ::testing::Test {
protected:
    void SetUp() override { Quorvant::SetParallelThreads(4); }
    void TearDown() override { Quorvant::SetParallelThreads(0); }
};

// How often each index of [first - 2, max(first, end) + 2) was visited.
std::vector<int> Visits(std::int64_t first, std::int64_t end)
{
    const std::int64_t low = first - 2;
    std::vector<std::atomic<int>> counts(static_cast<std::size_t>(std::max(first, end) + 2 - low));
    Quorvant::ParallelRows(first, end, [&](std::int64_t y) { ++counts[static_cast<std::size_t>(y - low)]; });
    std::vector<int> out;
    for (const auto& c : counts)
        out.push_back(c.load());
    return out;
}

TEST_F(ParallelRowsTest, EveryRowRunsExactlyOnce)
{
    struct Case {
        std::int64_t first, end;
        int threads;
    };
    const Case cases[] = {{0, 0, 4},    {0, 1, 4},      {0, 7, 4},    {0, 1000, 4}, {0, 100000, 4},
                          {5, 12, 4},   {-3, 3, 4},     {9, 4, 4},    {0, 7, 15},   {0, 100000, 15},
                          {0, 1000, 1}, {0, 100000, 2}, {0, 1000, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE("rows " + std::to_string(c.first) + ".." + std::to_string(c.end) + " on " +
                     std::to_string(c.threads) + " threads");
        Quorvant::SetParallelThreads(c.threads);
        const std::vector<int> visits = Visits(c.first, c.end);
        for (std::size_t i = 0; i < visits.size(); ++i) {
            const std::int64_t y = c.first - 2 + static_cast<std::int64_t>(i);
            const int want = (y >= c.first && y < c.end) ? 1 : 0;
            ASSERT_EQ(visits[i], want) << "row " << y;
        }
    }
}

TEST_F(ParallelRowsTest, RowsAreSharedAmongThreads)
{
    // Each row waits (up to ten seconds) until a second thread has taken a row,
    // which only happens if the workers really run rows.
    std::mutex mutex;
    std::set<std::thread::id> seen;
    Quorvant::ParallelRows(64, [&](std::int64_t) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            seen.insert(std::this_thread::get_id());
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (seen.size() >= 2)
                    return;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_GE(seen.size(), 2u);
}

TEST_F(ParallelRowsTest, NestedLoopsRunEveryCellOnce)
{
    constexpr int kOuter = 16, kInner = 300;
    std::vector<std::atomic<int>> cells(kOuter * kInner);
    Quorvant::ParallelRows(kOuter, [&](std::int64_t y) {
        Quorvant::ParallelRows(kInner, [&](std::int64_t x) { ++cells[static_cast<std::size_t>(y * kInner + x)]; });
    });
    for (std::size_t i = 0; i < cells.size(); ++i)
        ASSERT_EQ(cells[i].load(), 1) << "cell " << i;
}

TEST_F(ParallelRowsTest, ExceptionReachesTheCallerAndThePoolGoesOn)
{
    struct Case {
        const char* name;
        std::int64_t rows;
        int throwEvery; // rows y with y % throwEvery == 37 % throwEvery throw
    };
    const Case cases[] = {{"one row of many", 1000, 1000}, {"every row", 1000, 1}, {"every third of many", 100000, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> ran{0};
        std::optional<std::string> caught;
        try {
            Quorvant::ParallelRows(c.rows, [&](std::int64_t y) {
                ++ran;
                if (y % c.throwEvery == 37 % c.throwEvery)
                    throw std::runtime_error("row " + std::to_string(y) + " failed");
            });
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
        ASSERT_TRUE(caught.has_value());
        EXPECT_EQ(caught->rfind("row ", 0), 0u) << *caught;
        EXPECT_GE(ran.load(), 1);
        // The same pool runs the next loop in full.
        const std::vector<int> visits = Visits(0, 5000);
        for (std::size_t i = 2; i < 5002; ++i)
            ASSERT_EQ(visits[i], 1) << "row " << i - 2;
    }
}

TEST_F(ParallelRowsTest, ExceptionInANestedLoopReachesTheOuterCaller)
{
    EXPECT_THROW(Quorvant::ParallelRows(8,
                                        [&](std::int64_t y) {
                                            Quorvant::ParallelRows(50, [&](std::int64_t x) {
                                                if (y == 5 && x == 20)
                                                    throw std::logic_error("inner");
                                            });
                                        }),
                 std::logic_error);
}

// Loops from several threads at once share the workers, which come and go
// between them: each loop still runs every row exactly once.
TEST_F(ParallelRowsTest, CallingThreadsAtOnceEachGetEveryRowOnce)
{
    struct Case {
        int callers;
        Quorvant::RowSpread spread;
    };
    for (const Case& c : {Case{2, Quorvant::RowSpread::chunks}, Case{4, Quorvant::RowSpread::chunks},
                          Case{4, Quorvant::RowSpread::runs}}) {
        SCOPED_TRACE(std::to_string(c.callers) + " callers, " +
                     (c.spread == Quorvant::RowSpread::runs ? "runs" : "chunks"));
        constexpr int kLoops = 200, kRows = 2000;
        std::atomic<int> wrong{0};
        auto caller = [&] {
            for (int loop = 0; loop < kLoops; ++loop) {
                std::vector<std::atomic<int>> counts(kRows);
                Quorvant::ParallelRows(
                    0, kRows, [&](std::int64_t y) { ++counts[static_cast<std::size_t>(y)]; }, c.spread);
                for (const auto& count : counts)
                    if (count.load() != 1)
                        ++wrong;
            }
        };
        std::vector<std::thread> threads;
        for (int t = 0; t < c.callers; ++t)
            threads.emplace_back(caller);
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(wrong.load(), 0);
    }
}

// A loop started while another thread's long loop holds every worker gets a
// worker before that loop ends: the long loop's workers make room for it
// between two of their chunks.
TEST_F(ParallelRowsTest, ALoopStartedDuringAnotherGetsAWorker)
{
    // 80000 rows of 20 us on four threads: chunks of 50 ms, 400 ms in all.
    constexpr std::int64_t kLongRows = 80000;
    auto spin = [](std::chrono::microseconds time) {
        const auto until = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < until) {}
    };
    std::atomic<bool> helped{false}, helpedDuringLong{false};
    std::atomic<std::int64_t> longRows{0};
    std::mutex mutex;
    std::set<std::thread::id> longThreads;
    std::atomic<std::size_t> longThreadCount{0};
    std::thread longCaller([&] {
        Quorvant::ParallelRows(kLongRows, [&](std::int64_t) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                longThreads.insert(std::this_thread::get_id());
                longThreadCount = longThreads.size();
            }
            ++longRows;
            if (!helped)
                spin(std::chrono::microseconds(20));
        });
    });
    // Every worker is in the long loop before the second starts.
    while (longThreadCount.load() < 4 && longRows.load() < kLongRows)
        std::this_thread::yield();
    // The caller's own rows wait (up to ten seconds) for a worker to take one.
    const std::thread::id self = std::this_thread::get_id();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::atomic<int> shortRows{0};
    Quorvant::ParallelRows(64, [&](std::int64_t) {
        ++shortRows;
        if (std::this_thread::get_id() != self) {
            helpedDuringLong = longRows.load() < kLongRows;
            helped = true;
        }
        while (!helped && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    });
    longCaller.join();
    EXPECT_TRUE(helped.load()) << "the second loop ran on its caller alone";
    EXPECT_TRUE(helpedDuringLong.load()) << "the second loop got a worker only once the first had ended";
    EXPECT_EQ(shortRows.load(), 64);
    EXPECT_EQ(longRows.load(), kLongRows);
}

// RowSpread::runs: every row exactly once, on any thread count; on one
// thread in order.
TEST_F(ParallelRowsTest, RunsGiveEveryRowOnce)
{
    struct Case {
        std::int64_t first, end;
        int threads;
    };
    const Case cases[] = {{0, 0, 4},    {0, 1, 4},    {0, 2, 15},      {0, 7, 4},    {-3, 3, 4},
                          {0, 135, 15}, {5, 1000, 4}, {0, 100000, 15}, {0, 1000, 1}, {0, 1000, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE("rows " + std::to_string(c.first) + ".." + std::to_string(c.end) + " on " +
                     std::to_string(c.threads) + " threads");
        Quorvant::SetParallelThreads(c.threads);
        const std::int64_t count = std::max<std::int64_t>(0, c.end - c.first);
        std::vector<std::atomic<int>> visits(static_cast<std::size_t>(count));
        std::mutex mutex;
        std::vector<std::int64_t> order;
        Quorvant::ParallelRows(
            c.first, c.end,
            [&](std::int64_t y) {
                ++visits[static_cast<std::size_t>(y - c.first)];
                std::lock_guard<std::mutex> lock(mutex);
                order.push_back(y);
            },
            Quorvant::RowSpread::runs);
        for (std::size_t i = 0; i < visits.size(); ++i)
            ASSERT_EQ(visits[i].load(), 1) << "row " << c.first + static_cast<std::int64_t>(i);
        if (c.threads == 1) {
            for (std::size_t i = 0; i < order.size(); ++i)
                ASSERT_EQ(order[i], c.first + static_cast<std::int64_t>(i));
        }
    }
}

// A thread held up in its first row leaves the rest of its run to the others:
// row 0 waits (up to ten seconds) until every other row has run. So few rows
// that each is a chunk of its own: the rest of row 0's run is only run if
// other threads take it over.
TEST_F(ParallelRowsTest, RunsOfAThreadHeldUpAreTakenOverByTheOthers)
{
    constexpr std::int64_t kRows = 60;
    std::atomic<std::int64_t> done{0};
    bool waitedInVain = false;
    Quorvant::ParallelRows(
        0, kRows,
        [&](std::int64_t y) {
            if (y == 0) {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (done.load() != kRows - 1 && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                waitedInVain = done.load() != kRows - 1;
            }
            ++done;
        },
        Quorvant::RowSpread::runs);
    EXPECT_FALSE(waitedInVain);
    EXPECT_EQ(done.load(), kRows);
}

TEST_F(ParallelRowsTest, RunsCarryAnExceptionToTheCallerAndThePoolGoesOn)
{
    for (const std::int64_t thrower : {0, 37, 999}) {
        SCOPED_TRACE("row " + std::to_string(thrower) + " throws");
        EXPECT_THROW(Quorvant::ParallelRows(
                         0, 1000,
                         [&](std::int64_t y) {
                             if (y == thrower)
                                 throw std::runtime_error("row failed");
                         },
                         Quorvant::RowSpread::runs),
                     std::runtime_error);
        const std::vector<int> visits = Visits(0, 5000);
        EXPECT_EQ(std::count(visits.begin(), visits.end(), 1), 5000);
    }
}

int ProcessThreads()
{
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return -1;
    int count = 0;
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(dir);
    return count;
}

TEST_F(ParallelRowsTest, StoppingThePoolJoinsEveryWorker)
{
    Quorvant::StopThreadPool();
    const int before = ProcessThreads();
    Quorvant::ParallelRows(100, [](std::int64_t) {});
    EXPECT_EQ(Quorvant::ThreadPoolWorkers(), 3);
    EXPECT_EQ(ProcessThreads(), before + 3);
    Quorvant::StopThreadPool();
    EXPECT_EQ(Quorvant::ThreadPoolWorkers(), 0);
    // A joined thread can stay listed for a moment while the kernel reaps it.
    int after = ProcessThreads();
    for (int i = 0; i < 200 && after != before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        after = ProcessThreads();
    }
    EXPECT_EQ(after, before);
    // The next loop starts the pool again.
    const std::vector<int> visits = Visits(0, 1000);
    EXPECT_EQ(std::count(visits.begin(), visits.end(), 1), 1000);
    EXPECT_EQ(Quorvant::ThreadPoolWorkers(), 3);
}

// A pool stopped the moment it was made, before its workers got going, and
// loops that follow each other with no pause: no worker may miss the stop or
// a loop (a missed stop hangs here, a missed loop loses no row but must not
// keep the caller waiting).
TEST_F(ParallelRowsTest, LoopsAndStopsInQuickSuccessionNeverHang)
{
    for (int cycle = 0; cycle < 200; ++cycle) {
        Quorvant::SetParallelThreads(2 + cycle % 7);
        std::atomic<int> rows{0};
        Quorvant::ParallelRows(64, [&](std::int64_t) { ++rows; });
        ASSERT_EQ(rows.load(), 64) << "cycle " << cycle;
        if (cycle % 2)
            Quorvant::StopThreadPool();
    }
    for (int loop = 0; loop < 2000; ++loop) {
        std::atomic<int> rows{0};
        Quorvant::ParallelRows(3, [&](std::int64_t) { ++rows; });
        ASSERT_EQ(rows.load(), 3) << "loop " << loop;
    }
}

// Sets or clears an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(ParallelThreads, ComeFromTheEnvironment)
{
    Quorvant::SetParallelThreads(0);
    const int hardware = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    struct Case {
        const char* quorvant;
        const char* omp;
        int want;
    };
    const Case cases[] = {
        {nullptr, nullptr, hardware}, {nullptr, "4", 4}, {"3", "4", 3},      {"junk", "2,1", 2},
        {"0", nullptr, hardware},     {"-5", "7", 7},    {"6 ", nullptr, 6}, {nullptr, "100000", 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("QUORVANT_THREADS=") + (c.quorvant ? c.quorvant : "(unset)") +
                     " OMP_NUM_THREADS=" + (c.omp ? c.omp : "(unset)"));
        ScopedEnv quorvant("QUORVANT_THREADS", c.quorvant);
        ScopedEnv omp("OMP_NUM_THREADS", c.omp);
        EXPECT_EQ(Quorvant::ParallelThreads(), c.want);
    }
    // A count set by the program wins over the environment until it is cleared.
    ScopedEnv quorvant("QUORVANT_THREADS", "3");
    Quorvant::SetParallelThreads(5);
    EXPECT_EQ(Quorvant::ParallelThreads(), 5);
    Quorvant::SetParallelThreads(0);
    EXPECT_EQ(Quorvant::ParallelThreads(), 3);
}

} // namespace
