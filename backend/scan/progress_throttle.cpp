/*
 * Thins the walk's calls down to a few events: first the count is tested, then the clock is read,
 * then a lock is tried, and only then is a path put together.
 */
#include "progress_throttle.h"

#include <mutex>
#include <string>
#include <vector>

#include "dir_job.h"
#include "file_node_json.h"

namespace kelvara::detail {

std::uint64_t elapsed_ms(Clock::time_point from, Clock::time_point to) {
    auto d = std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
    return d < 0 ? 0 : static_cast<std::uint64_t>(d);
}

namespace {
// The full path of `name` inside `dir`, for progress events only.
std::string path_of(const DirJob* dir, std::string_view name) {
    // Gathered from the name up to the topmost folder, then joined in reverse. With a null `dir`
    // the name is the only part and comes back unchanged.
    std::vector<std::string_view> parts{name};
    for (; dir != nullptr; dir = dir->parent) parts.push_back(dir->raw);
    std::string out(parts.back());
    for (auto it = parts.rbegin() + 1; it != parts.rend(); ++it) out = join_path(out, *it);
    return out;
}

}  // namespace

void maybe_emit_progress(ScanContext& ctx, std::uint64_t n, const DirJob* dir, std::string_view name) {
    if (n % kProgressEvery != 0) return;
    auto now = ctx.clock();
    std::unique_lock lock(ctx.last_emit_mu, std::try_to_lock);
    if (!lock.owns_lock()) return;
    // The clock was read before the lock was taken, so another thread may have stored a later
    // time; this call then sends nothing.
    if (now < ctx.last_emit || elapsed_ms(ctx.last_emit, now) <= kProgressIntervalMs) return;
    ctx.last_emit = now;
    ScanProgress p;
    p.current_path = lossy_utf8(path_of(dir, name));
    p.files_scanned = n;
    p.bytes_scanned = ctx.bytes_scanned.load(std::memory_order_relaxed);
    p.top_level_total = ctx.top_level_total;
    p.top_level_done = ctx.top_level_done.load(std::memory_order_relaxed);
    try {
        ctx.sink.emit("scan-progress", p.to_json());
    } catch (...) {
        // A sink that cannot deliver costs an event, never the scan.
    }
}

}  // namespace kelvara::detail
