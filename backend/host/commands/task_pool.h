#pragma once
// The host's own pool for task-pool commands. It is not the walker's pool: a `start_scan` that waits for
// its walk, or a `select_directory` that waits for the user, occupies one thread here, so the pool grows
// (up to a limit) whenever every thread is busy and `cancel_scan` is still served at once.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvara::host {

class TaskPool {
public:
    explicit TaskPool(std::size_t max_threads = 16);
    ~TaskPool();  // runs what is queued, then joins
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void submit(std::function<void()> task);
    void wait_idle();  // until nothing is queued or running

private:
    void worker();

    std::mutex mu_;
    std::condition_variable cv_;
    std::condition_variable idle_cv_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    std::size_t running_ = 0;
    std::size_t max_threads_;
    bool stop_ = false;
};

}  // namespace kelvara::host
