#pragma once
#include <cstdint>
#include <string>

namespace kelvara::cli {

// `kelvara scan PATH [--json]`; argv[0] is "scan". Returns the process exit code: 0, 1 for a path that
// cannot be scanned, 2 for bad usage, 130 when interrupted with Ctrl-C.
int run_scan_command(int argc, char** argv);

// Decimal units with English grouping, as the UI writes sizes: 512 B, 1 KB, 1,000 KB, 1.5 GB.
std::string format_size(std::uint64_t bytes);

}  // namespace kelvara::cli
