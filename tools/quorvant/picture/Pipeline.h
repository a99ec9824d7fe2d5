#pragma once
// A batch in three steps that overlap: a reader thread prepares item i + 1
// (reads and decodes its picture) while the calling thread works on item i
// (the engine, which stays on that one thread) and a writer thread finishes
// item i - 1 (encodes and writes it). Items pass every step in order, and at
// most one item waits between two steps, so a batch holds about four
// pictures at a time whatever its length.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace quorvant {

// A hand-over place for one item between two threads.
template <typename Item> class HandOver {
public:
    void Put(Item item)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !item_; });
        item_ = std::move(item);
        changed_.notify_all();
    }
    Item Take()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return item_.has_value(); });
        Item item = std::move(*item_);
        item_.reset();
        changed_.notify_all();
        return item;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Item> item_;
};

// Runs count items through read(index, item), work(item) on the calling
// thread and write(item), each in index order. The steps must not throw.
template <typename Item>
void RunPipeline(std::size_t count, const std::function<void(std::size_t, Item&)>& read,
                 const std::function<void(Item&)>& work, const std::function<void(Item&)>& write)
{
    HandOver<Item> toWork, toWrite;
    std::thread reader([&] {
        for (std::size_t i = 0; i < count; ++i) {
            Item item;
            read(i, item);
            toWork.Put(std::move(item));
        }
    });
    std::thread writer([&] {
        for (std::size_t i = 0; i < count; ++i) {
            Item item = toWrite.Take();
            write(item);
        }
    });
    for (std::size_t i = 0; i < count; ++i) {
        Item item = toWork.Take();
        work(item);
        toWrite.Put(std::move(item));
    }
    reader.join();
    writer.join();
}

} // namespace quorvant
