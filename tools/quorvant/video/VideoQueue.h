#pragma once
// A bounded queue between the threads of `quorvant video`: the reader blocks
// while the engine is behind, the engine while the writer is behind, so that
// at most a few frames are held in memory. Close() lets the consumer drain
// what is left; Abort() wakes everyone at once and drops the rest.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace quorvant {

template <typename T>
class BoundedQueue {
public:
    explicit BoundedQueue(std::size_t capacity) : capacity_(capacity ? capacity : 1) {}

    // Waits for room; false when the queue was closed or aborted (the item is
    // then left with the caller).
    bool Push(T& item)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [&] { return items_.size() < capacity_ || closed_ || aborted_; });
        if (closed_ || aborted_)
            return false;
        items_.push_back(std::move(item));
        ready_.notify_one();
        return true;
    }

    // Waits for an item; false once the queue is closed and empty, or aborted.
    bool Pop(T& item)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return !items_.empty() || closed_ || aborted_; });
        if (aborted_ || items_.empty())
            return false;
        item = std::move(items_.front());
        items_.pop_front();
        room_.notify_one();
        return true;
    }

    // No more items will come; those queued are still delivered.
    void Close()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        ready_.notify_all();
        room_.notify_all();
    }

    // Stop now: waiting pushes and pops return false, queued items are dropped.
    void Abort()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        aborted_ = true;
        items_.clear();
        ready_.notify_all();
        room_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<T> items_;
    std::size_t capacity_;
    bool closed_ = false;
    bool aborted_ = false;
};

// Items numbered 0, 1, 2 ... that come in any order (from engines side by
// side) and leave in their order. A push waits while its number is a window's
// width or more ahead of the next to leave, so memory stays bounded; the
// item with the next number is never held back, so nothing waits forever.
template <typename T>
class OrderedQueue {
public:
    explicit OrderedQueue(std::size_t window) : window_(window ? window : 1) {}

    // False when aborted (the item is then left with the caller).
    bool Push(long long index, T& item)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [&] { return index < next_ + static_cast<long long>(window_) || aborted_; });
        if (aborted_)
            return false;
        items_.emplace(index, std::move(item));
        ready_.notify_all();
        return true;
    }

    // The next item in order; false once closed with it missing, or aborted.
    bool Pop(T& item)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return items_.count(next_) || closed_ || aborted_; });
        const auto it = items_.find(next_);
        if (aborted_ || it == items_.end())
            return false;
        item = std::move(it->second);
        items_.erase(it);
        ++next_;
        room_.notify_all();
        return true;
    }

    // Every item has been pushed.
    void Close()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        ready_.notify_all();
    }

    void Abort()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        aborted_ = true;
        items_.clear();
        ready_.notify_all();
        room_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::map<long long, T> items_;
    std::size_t window_;
    long long next_ = 0;
    bool closed_ = false;
    bool aborted_ = false;
};

} // namespace quorvant
