// The export's helper threads and the bounded queue that feeds them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Runs tasks on helper threads while the caller goes on. Each task names
// the bytes it holds; when more than `max_pending_bytes` wait, `submit`
// waits too, so that decoding cannot run far ahead of encoding. Without
// helpers, `submit` runs the task at once.
class task_pool {
public:
    explicit task_pool(unsigned helpers, std::size_t max_pending_bytes = 128u << 20);
    ~task_pool();
    task_pool(const task_pool &) = delete;
    task_pool &operator=(const task_pool &) = delete;

    void submit(std::function<void()> task, std::size_t bytes = 0);
    // Returns when every submitted task has run.
    void wait();

private:
    struct pending {
        std::function<void()> task;
        std::size_t bytes = 0;
    };
    void work();

    std::mutex mutex_;
    std::condition_variable wake_, room_, idle_;
    std::deque<pending> queue_;
    std::size_t pending_bytes_ = 0, running_ = 0;
    const std::size_t max_pending_bytes_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Helper threads for encoding on this machine: one per core, as the calling
// thread mostly decodes; none with one core.
unsigned encoder_helpers();
