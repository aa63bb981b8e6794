#pragma once
// Stopping scans. Scans take numbers in the order they are asked for, and a cancel stops every scan asked
// for before it, running or still on its way to a thread, and none asked for after it. So a cancel that
// overtakes its scan on the way to a worker still stops it, and a new scan never undoes another's cancel.
#include <atomic>
#include <cstdint>

namespace kelvara {

namespace detail {
inline std::atomic<std::uint64_t> g_scans_asked{0};
// Every scan numbered up to this one is stopped; only ever raised.
inline std::atomic<std::uint64_t> g_scans_stopped{0};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "cancel_scan is called from signal handlers");
}  // namespace detail

// The number of a new scan. The host takes it when the request arrives, before it waits for a thread.
inline std::uint64_t ask_for_scan() { return detail::g_scans_asked.fetch_add(1, std::memory_order_relaxed) + 1; }

// How many scans were asked for so far: a cancel arriving now stops those.
inline std::uint64_t scans_asked() { return detail::g_scans_asked.load(std::memory_order_relaxed); }

// Stops every scan numbered up to `asked`. Lock-free: safe in a signal handler.
inline void cancel_scans_asked_until(std::uint64_t asked) {
    std::uint64_t cur = detail::g_scans_stopped.load(std::memory_order_relaxed);
    while (cur < asked && !detail::g_scans_stopped.compare_exchange_weak(cur, asked, std::memory_order_relaxed)) {
    }
}

// Command cancel_scan: stops every scan asked for so far and returns at once. Safe in a signal handler.
inline void cancel_scan() { cancel_scans_asked_until(scans_asked()); }

// One scan's stop, read at the start of every walker task.
class ScanStop {
public:
    // A scan asked for now.
    ScanStop() : number_(ask_for_scan()) {}
    // A scan asked for earlier, numbered by ask_for_scan().
    explicit ScanStop(std::uint64_t number) : number_(number) {}
    bool requested() const { return detail::g_scans_stopped.load(std::memory_order_relaxed) >= number_; }
    std::uint64_t number() const { return number_; }

private:
    std::uint64_t number_;
};

}  // namespace kelvara
