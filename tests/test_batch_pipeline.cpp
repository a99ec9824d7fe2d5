// The batch pipeline with several readers and encoders: every item reaches
// the engine step and is finished in its index order, with its own data,
// however long each read and encode takes, and no more items are alive at
// once than the readers, encoders and the engine step can hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Pipeline.h"

namespace {

struct Item {
    std::size_t index = 0;
    std::string data;
};

TEST(BatchPipeline, ItemsKeepTheirOrderAndTheirDataOnEveryThreadCount)
{
    const struct {
        std::size_t count;
        int readers, encoders;
    } cases[] = {{0, 4, 2}, {1, 4, 2}, {2, 4, 2}, {23, 4, 2}, {12, 1, 1}, {17, 3, 5}, {9, 0, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " items, " + std::to_string(c.readers) + " readers, " +
                     std::to_string(c.encoders) + " encoders");
        std::mutex mutex;
        std::mt19937 random(static_cast<unsigned>(c.count * 31 + c.readers));
        auto pause = [&] {
            int micros;
            {
                const std::lock_guard<std::mutex> lock(mutex);
                micros = static_cast<int>(random() % 1500);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(micros));
        };
        std::vector<std::size_t> worked, finished;
        std::atomic<int> alive{0}, mostAlive{0};
        bool ownData = true;
        quorvant::RunPipeline<Item>(
            c.count,
            [&](std::size_t i, Item& item) {
                const int now = ++alive;
                for (int most = mostAlive.load(); now > most && !mostAlive.compare_exchange_weak(most, now);) {}
                pause();
                item.index = i;
                item.data = "item " + std::to_string(i);
            },
            [&](Item& item) {
                worked.push_back(item.index);
                item.data += " worked";
            },
            [&](Item& item) {
                pause();
                item.data += " encoded";
            },
            [&](Item& item) {
                finished.push_back(item.index);
                ownData = ownData && item.data == "item " + std::to_string(item.index) + " worked encoded";
                --alive;
            },
            c.readers, c.encoders);
        std::vector<std::size_t> order(c.count);
        for (std::size_t i = 0; i < c.count; ++i)
            order[i] = i;
        EXPECT_EQ(worked, order);
        EXPECT_EQ(finished, order);
        EXPECT_TRUE(ownData);
        EXPECT_EQ(alive.load(), 0);
        EXPECT_LE(mostAlive.load(), std::max(c.readers, 1) + 2 * std::max(c.encoders, 1) + 1);
    }
}

} // namespace
