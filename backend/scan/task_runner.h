#pragma once
// Where the walk's tasks run: the process-wide oneTBB pool, or plain threads under ThreadSanitizer.
#if !defined(__SANITIZE_THREAD__)
#include <tbb/task_group.h>
#else
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#endif

namespace kelvara::detail {

#if !defined(__SANITIZE_THREAD__)
using TaskRunner = tbb::task_group;
#else
// ThreadSanitizer build only. Debian's oneTBB is not instrumented, so TSan cannot see the ordering its
// scheduler provides and reports its internals as races. Here the tasks go to a plain queue that the
// waiting thread and two helpers drain, newest first like the pool. Everything the walk itself shares
// (counters, visited set, descriptors, progress and blocked locks, event sink, result slots) is then
// exercised concurrently under TSan's eye.
class TaskRunner {
public:
    void run(std::function<void()> fn) {
        std::lock_guard lock(mu_);
        queue_.push_back(std::move(fn));
        ++outstanding_;
        cv_.notify_one();
    }
    void wait() {
        std::thread a([this] { drain(); }), b([this] { drain(); });
        drain();
        a.join();
        b.join();
    }

private:
    void drain() {
        std::unique_lock lock(mu_);
        for (;;) {
            cv_.wait(lock, [this] { return !queue_.empty() || outstanding_ == 0; });
            if (queue_.empty()) return;
            auto fn = std::move(queue_.back());
            queue_.pop_back();
            lock.unlock();
            fn();
            lock.lock();
            if (--outstanding_ == 0) cv_.notify_all();
        }
    }
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::size_t outstanding_ = 0;
};
#endif

}  // namespace kelvara::detail
