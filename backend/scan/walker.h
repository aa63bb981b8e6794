#pragma once
// The parallel directory walker: one node per file-system entry, one pool task per directory entry.
#include <sys/stat.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "events.h"
#include "exclusions.h"
#include "file_tree.h"
#include "listing.h"
#include "scan_stop.h"
#include "visited_dirs.h"

namespace kelvara::interchange {
class WalkExport;
}  // namespace kelvara::interchange

namespace kelvara {

inline constexpr std::uint64_t kSlowOpenMs = 400;
inline constexpr std::uint64_t kProgressIntervalMs = 1000;  // an event needs strictly more than this
inline constexpr std::uint64_t kProgressEvery = 100;        // files between clock checks

using Clock = std::chrono::steady_clock;

// What a scan leaves out besides kernel pseudo file systems, which no scan enters.
struct ScanOptions {
    // Folders on another device than the scanned folder are shown, marked, and not entered.
    bool one_file_system = false;
    // The whole disk: other devices are entered only when they hold a local disk file system, so memory,
    // network, FUSE and container overlay mounts are shown but not walked.
    bool local_disks_only = false;
    Exclusions exclusions;
    // Also hands every entry the walk meets, none trimmed and symbolic links too, to an export.
    interchange::WalkExport* export_to = nullptr;
};

// Shared by every task of one scan. `clock` is the walk's time source (tests pass their own).
struct ScanContext {
    ScanContext(EventSink& sink, std::uint64_t top_level_total, Clock::time_point (*clock)() = &Clock::now);

    Clock::time_point (*clock)();

    std::atomic<std::uint64_t> bytes_scanned{0};
    std::atomic<std::uint64_t> files_scanned{0};
    std::mutex last_emit_mu;  // only ever try_lock'ed
    Clock::time_point last_emit;
    std::uint64_t top_level_total;
    std::atomic<std::uint64_t> top_level_done{0};
    VisitedDirs visited;
    Clock::time_point scan_start;
    std::mutex blocked_mu;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> blocked;  // ms offsets from scan_start
    std::atomic<std::uint64_t> open_dirs{0};  // directory descriptors held open for their subdirectories
    EventSink& sink;
    ScanStop stop;  // this scan's own: the session passes on the one the scan was asked for with

    const ScanOptions* options;  // never null; the caller keeps it alive for the walk
    std::uint64_t root_dev = 0;  // the scanned folder's device: set before the walk
    bool root_dev_known = false;
    VisitedDirs linked_files;                   // (device, inode) of files with several links, counted on disk once
    std::atomic<std::uint64_t> unreadable{0};   // folders not listed and entries whose metadata failed
    std::atomic<std::uint64_t> excluded{0};     // entries left out by a pattern
    std::atomic<std::uint64_t> not_entered{0};  // folders on file systems the scan does not enter
    // Used bytes of every other device a whole-disk scan entered, for "[System Overhead]".
    std::mutex devices_mu;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> devices_used;  // (device, used bytes)
};

// Walks one entry (a file or a whole directory subtree) on the shared pool and returns its node, or nothing
// when the scan is cancelled or the entry's metadata cannot be read. `meta` is the entry's metadata when the
// caller already has it; depth is 1 for entries directly inside the scanned folder. Blocks until the
// subtree is done. Any depth works: the walk never recurses on the native stack, and it never opens a
// directory by a path longer than one name below a directory it holds open.
std::optional<InMemoryNode> scan_path(std::string_view path, const EntryMeta* meta, std::uint32_t depth,
                                      ScanContext& ctx);

}  // namespace kelvara
