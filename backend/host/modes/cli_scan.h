#pragma once
#include <cstdint>
#include <string>

#include "session.h"

namespace kelvara::cli {

// `kelvara scan PATH [--json]`; argv[0] is "scan". Returns the process exit code: 0, 1 for a path that
// cannot be scanned, 2 for bad usage, 130 when interrupted with Ctrl-C.
int run_scan_command(int argc, char** argv);

// Decimal units with English grouping, as the UI writes sizes: 512 B, 1 KB, 1,000 KB, 1.5 GB.
std::string format_size(std::uint64_t bytes);
// 1234567 as "1,234,567".
std::string group_digits(std::uint64_t v);
std::string pad_left(const std::string& s, std::size_t width);

// The summary `kelvara scan` prints for the `tree` of a scan response (a FileNode with one level).
std::string human_report(const Json& tree, const ScanCounts& counts, std::uint64_t blocked_ms, double elapsed_s,
                         bool on_disk = false);

}  // namespace kelvara::cli
