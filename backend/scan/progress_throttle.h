#pragma once
// "scan-progress" events from the walk: at most about one a second, decided without ever waiting on a lock.
#include <chrono>
#include <cstdint>
#include <string_view>

#include "walker.h"

namespace kelvara::detail {

struct DirJob;

std::uint64_t elapsed_ms(Clock::time_point from, Clock::time_point to);

// Sends an event for the `n`th file (`name` inside `dir`, or a whole path when `dir` is null) when `n` is a
// multiple of kProgressEvery, more than kProgressIntervalMs have passed since the last event, and no other
// thread is sending one.
void maybe_emit_progress(ScanContext& ctx, std::uint64_t n, const DirJob* dir, std::string_view name);

}  // namespace kelvara::detail
