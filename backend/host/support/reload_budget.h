#pragma once
// How often the app reloads its page after the web process dies, before it stops and shows an error.
#include <chrono>
#include <cstddef>
#include <deque>

namespace kelvara::host {

class ReloadBudget {
public:
    using Clock = std::chrono::steady_clock;
    ReloadBudget(std::size_t max_reloads, Clock::duration window) : max_(max_reloads), window_(window) {}

    // Call once per crash. True (and counted) while fewer than max_reloads reloads happened in the last
    // `window`; false means the page keeps crashing and should not be reloaded again.
    bool allow_reload(Clock::time_point now) {
        while (!recent_.empty() && now - recent_.front() >= window_) recent_.pop_front();
        if (recent_.size() >= max_) return false;
        recent_.push_back(now);
        return true;
    }

private:
    std::size_t max_;
    Clock::duration window_;
    std::deque<Clock::time_point> recent_;
};

}  // namespace kelvara::host
