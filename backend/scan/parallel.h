#pragma once
// Parallel loops on the process-wide oneTBB pool, shared by the walker and the duplicate search.
#include <cstddef>

#if !defined(__SANITIZE_THREAD__)
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#else
#include <atomic>
#include <thread>
#include <vector>
#endif

namespace kelvara::detail {

// Runs fn(0) ... fn(n-1) in parallel and returns when all have returned. May be nested.
#if !defined(__SANITIZE_THREAD__)
template <class F>
void for_each_index(std::size_t n, F& fn) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i != r.end(); ++i) fn(i);
    });
}
#else
// ThreadSanitizer build only. Debian's oneTBB is not instrumented, so TSan cannot see the ordering its
// scheduler provides and reports its internals as races. Here the indices are shared out to a few plain
// helper threads instead (nested like the pool: every caller works too, so nothing waits on work nobody
// runs). Everything the callers share is then exercised concurrently under TSan's eye.
template <class F>
void for_each_index(std::size_t n, F& fn) {
    static std::atomic<int> helpers{0};
    constexpr int kMaxHelpers = 3;
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < n;) fn(i);
    };
    std::vector<std::thread> threads;
    for (int h = helpers.load(); threads.size() < 2 && h < kMaxHelpers;) {
        if (helpers.compare_exchange_weak(h, h + 1)) {
            threads.emplace_back([&] {
                work();
                helpers.fetch_sub(1);
            });
            h = helpers.load();
        }
    }
    work();
    for (auto& t : threads) t.join();
}
#endif

}  // namespace kelvara::detail
