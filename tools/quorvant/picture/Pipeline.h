#pragma once
// A batch in steps that overlap: reader threads prepare the items ahead
// (read and decode their pictures) while the calling thread works on one item
// at a time (the engine, which stays on that one thread) and encoder threads
// encode the items it finished; each item is then finished (written and
// reported) in index order. With readers readers and encoders encoders, items
// i, i + readers, ... are read by one reader and items i, i + encoders, ...
// encoded by one encoder. A reader starts an item only once the one it read
// before was taken, so a batch holds at most readers + 2 * encoders + 1
// pictures at a time whatever its length. Decoding runs serially in the
// libraries (a PNG's inflate, libjpeg), and so does much of encoding: several
// of each keep the engine from waiting on one of them.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quorvant {

// A hand-over place for one item between two threads.
template <typename Item>
class HandOver {
public:
    void Put(Item item)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !item_; });
        item_ = std::move(item);
        changed_.notify_all();
    }
    // Waits until the place is empty, so that the next item is only made
    // once it can be handed over.
    void WaitEmpty()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !item_; });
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

// Lets threads take their turns in index order.
class Turns {
public:
    void Wait(std::size_t index)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return next_ == index; });
    }
    void Done()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++next_;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 0;
};

// Runs count items through read(index, item) on the readers, work(item) on
// the calling thread in index order, encode(item) on the encoders and
// finish(item) in index order. The steps must not throw.
template <typename Item>
void RunPipeline(std::size_t count, const std::function<void(std::size_t, Item&)>& read,
                 const std::function<void(Item&)>& work, const std::function<void(Item&)>& encode,
                 const std::function<void(Item&)>& finish, int readers = 1, int encoders = 1)
{
    const std::size_t readerCount =
        std::clamp<std::size_t>(static_cast<std::size_t>(std::max(readers, 1)), 1, std::max<std::size_t>(count, 1));
    const std::size_t encoderCount =
        std::clamp<std::size_t>(static_cast<std::size_t>(std::max(encoders, 1)), 1, std::max<std::size_t>(count, 1));
    std::deque<HandOver<Item>> toWork(readerCount), toEncode(encoderCount);
    Turns turns;
    std::vector<std::thread> threads;
    for (std::size_t r = 0; r < readerCount; ++r)
        threads.emplace_back([&, r] {
            for (std::size_t i = r; i < count; i += readerCount) {
                toWork[r].WaitEmpty();
                Item item;
                read(i, item);
                toWork[r].Put(std::move(item));
            }
        });
    for (std::size_t e = 0; e < encoderCount; ++e)
        threads.emplace_back([&, e] {
            for (std::size_t i = e; i < count; i += encoderCount) {
                Item item = toEncode[e].Take();
                encode(item);
                turns.Wait(i);
                finish(item);
                turns.Done();
            }
        });
    for (std::size_t i = 0; i < count; ++i) {
        Item item = toWork[i % readerCount].Take();
        work(item);
        toEncode[i % encoderCount].Put(std::move(item));
    }
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace quorvant
