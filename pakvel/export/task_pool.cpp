#include "task_pool.h"

#include <algorithm>

task_pool::task_pool(unsigned helpers, std::size_t max_pending_bytes) : max_pending_bytes_(max_pending_bytes)
{
    for (unsigned i = 0; i < helpers; ++i)
        threads_.emplace_back([this] { work(); });
}

task_pool::~task_pool()
{
    wait();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : threads_)
        t.join();
}

void task_pool::submit(std::function<void()> task, std::size_t bytes)
{
    if (threads_.empty()) {
        task();
        return;
    }
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return queue_.empty() || pending_bytes_ + bytes <= max_pending_bytes_; });
    pending_bytes_ += bytes;
    queue_.push_back(pending{std::move(task), bytes});
    wake_.notify_one();
}

void task_pool::wait()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
}

void task_pool::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty())
            return;
        pending next = std::move(queue_.front());
        queue_.pop_front();
        ++running_;
        lock.unlock();
        next.task();
        next.task = nullptr;   // what it holds goes before the room is given back
        lock.lock();
        --running_;
        pending_bytes_ -= next.bytes;
        room_.notify_all();
        if (queue_.empty() && running_ == 0)
            idle_.notify_all();
    }
}

unsigned encoder_helpers()
{
    // The writer has a thread of its own.
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 1 ? std::min(cores, 8u) : 0;
}
