/*
 * Runs submitted tasks on threads that are started on demand and kept until destruction; one mutex
 * guards the queue, the counters and the stop flag.
 */
#include "commands/task_pool.h"

namespace kelvara::host {

TaskPool::TaskPool(std::size_t max_threads) : max_threads_(max_threads ? max_threads : 1) {}

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(mu_);
        stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
}

void TaskPool::submit(std::function<void()> task) {
    {
        std::lock_guard lock(mu_);
        queue_.push_back(std::move(task));
        // A notified worker still counts as idle until it wakes, so idle is weighed against the
        // whole queue: 1 idle and 2 queued starts another thread.
        if (idle_ < queue_.size() && threads_.size() < max_threads_) threads_.emplace_back([this] { worker(); });
    }
    cv_.notify_one();
}

void TaskPool::wait_idle() {
    std::unique_lock lock(mu_);
    idle_cv_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
}

void TaskPool::worker() {
    std::unique_lock lock(mu_);
    for (;;) {
        ++idle_;
        cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        --idle_;
        if (queue_.empty()) return;  // stopping and drained
        auto task = std::move(queue_.front());
        queue_.pop_front();
        ++running_;
        lock.unlock();
        task();
        // Destroys the task's captures outside the lock, yet before wait_idle can see it as
        // finished.
        task = nullptr;
        lock.lock();
        --running_;
        if (queue_.empty() && running_ == 0) idle_cv_.notify_all();
    }
}

}  // namespace kelvara::host
