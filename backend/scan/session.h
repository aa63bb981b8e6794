#pragma once
// The scan session: start, cancel and forget a scan, and answer questions about the stored tree.
//
// How the host calls it:
// - One ScanResultState lives for the whole process; pass the same object to every call.
// - start_scan BLOCKS its calling thread until the walk has finished (seconds to minutes). Call it from a
//   worker thread, never from the GTK main thread. The walk itself runs on the process-wide oneTBB pool,
//   shared by every scan; the calling thread joins in while it waits.
// - Every other call returns promptly and may be made from any thread at any time, also while a scan
//   runs: cancel_scan only raises an atomic bound; clear_scan_state and get_directory_children take the
//   state's locks just long enough to copy or query.
// - Each scan has its own ScanStop. cancel_scan stops every scan asked for before it, also one that has not
//   started yet; a host that queues calls takes the scan's number with ask_for_scan() as the call arrives
//   and passes ScanStop(number), so a cancel that overtakes the scan in the queue still stops it.
// - Events ("scan-started", "scan-progress") reach EventSink::emit on the thread that calls start_scan and
//   on pool worker threads, at most about once a second; the sink must be thread-safe and must not block
//   for long (forward to the main loop, e.g. with g_idle_add). The payloads are final JSON for the UI.
// - For a scan of exactly "/", start_scan asks `disk_space` (default get_disk_space) for the used space
//   that becomes "[System Overhead]"; tests pass a fake.
// - Results and errors: Expected<T> holds either the JSON result or the exact error text for the UI.
// - Process-wide effects: a walk keeps at most half of RLIMIT_NOFILE's soft limit in directory
//   descriptors (beyond that it reopens folders name by name from an ancestor, which is slower); raising
//   the soft limit at start-up, as `kelvara scan` does, keeps it on the fast path.
// - The trash command holds `tree_mutex` for its whole run and edits the tree under it (lock order:
//   tree_mutex first, root_path_mutex second, never the reverse).
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "classify.h"
#include "disk_space.h"
#include "events.h"
#include "expected.h"
#include "file_node_json.h"
#include "file_tree.h"
#include "walker.h"

namespace kelvara {

inline constexpr const char* kErrPathDoesNotExist = "Path does not exist";
inline constexpr const char* kErrReadRootPrefix = "Failed to read root directory: ";
inline constexpr const char* kErrDirNotFound = "Directory not found or scan not initialized";

struct ShownScan;    // saved_scans.h
struct CompareView;  // saved_scans.h

// The tree of the last completed scan (or of an opened saved scan) and the path it was started with, each
// behind its own lock; beside them, what the tree came from and a comparison made with it, which go with it.
struct ScanResultState {
    std::mutex tree_mutex;  // always taken before root_path_mutex and saved_mutex
    std::optional<InMemoryNode> tree;
    std::mutex root_path_mutex;
    std::string root_path;   // bytes: as given to start_scan, or an opened export's root; empty without a tree
    std::mutex saved_mutex;  // taken alone, or after tree_mutex; never together with root_path_mutex
    std::shared_ptr<const ShownScan> shown;
    std::shared_ptr<const CompareView> compare;
    std::vector<std::string> removed;  // paths (bytes) moved out of the tree since it was shown; under saved_mutex
};

// Everything a scan found, trimmed entries included.
struct ScanCounts {
    std::uint64_t files = 0;
    std::uint64_t dirs = 0;
    std::uint64_t unreadable = 0;   // folders that could not be listed, entries whose metadata failed
    std::uint64_t excluded = 0;     // entries left out by a pattern
    std::uint64_t not_entered = 0;  // folders on file systems the scan does not enter
};

// Command start_scan {"path"}: the ScanResponse JSON {"tree", "blocked_time_ms"}, or
// "Path does not exist" / "Failed to read root directory: <system text>". Blocks until the walk ends;
// a cancelled scan answers {"tree": null, "blocked_time_ms": 0}. `counts`, when given, receives the
// totals of a completed scan. `options` (none: a plain scan) may ask for one file system and exclusions;
// a scan of exactly "/" always keeps to local disk file systems. `stop` is the scan's own (by default one
// asked for at the call).
Expected<Json> start_scan(ScanResultState& state, EventSink& sink, const std::string& path,
                          const DiskSpaceQuery& disk_space = get_disk_space, ScanCounts* counts = nullptr,
                          const ScanOptions* options = nullptr, ScanStop stop = ScanStop());

// The stored tree's root path, read under its own lock (a caller after the tree's root holds tree_mutex).
std::string read_root_path(ScanResultState& state);

// Command clear_scan_state: forgets the stored tree (a running scan still stores its own when it ends).
void clear_scan_state(ScanResultState& state);

// Command get_directory_children {"path", "pathBytes"}: array of FileNode (children null), or
// "Directory not found or scan not initialized". `path_bytes` (already checked to read as `path`) names the
// folder exactly where two names read the same.
Expected<Json> get_directory_children(ScanResultState& state, const std::string& path,
                                      const std::optional<std::string>& path_bytes = std::nullopt);

// How a path names the tree's nodes: by the text the UI shows (bytes that are not UTF-8 read as U+FFFD),
// or by the bytes as on disk.
enum class NameMatch { Text, Bytes };

// Names from the root down to `path`; empty for the root itself; nothing when outside the root.
std::optional<std::vector<std::string>> get_relative_components(std::string_view root, std::string_view path);
// The same for a text path against the tree's root (bytes): below the root as given, or as it reads.
std::optional<std::vector<std::string>> components_below_root(std::string_view root, std::string_view text_path);
// The node the names lead to, or nullptr. By text, a name spelt exactly so wins over one whose bytes only
// read so, and among those the first. `raw_path`, when given, gets the bytes of the names taken joined on.
const InMemoryNode* find_node_by_components(const InMemoryNode& node, const std::vector<std::string>& names,
                                            NameMatch match = NameMatch::Text, std::string* raw_path = nullptr);
// Removes the node the names lead to (every child of that last name: by text, every one that reads so) and
// recomputes every directory on the way; true when removed. `gone` receives the removed nodes' paths below
// `node`, as bytes.
bool remove_by_components(InMemoryNode& node, const std::vector<std::string>& names, NameMatch match = NameMatch::Text,
                          std::vector<std::string>* gone = nullptr);
// The paths (bytes) of every node of a tree scanned from `root` that the text path reads as: none when the
// tree does not hold it, more than one when names that are not UTF-8 read the same.
std::vector<std::string> tree_paths_reading_as(const InMemoryNode& tree, std::string_view root, std::string_view text);

// With tree_mutex already held by the caller: takes root_path under its lock and removes every path that
// lies in the stored tree, compared as text. Paths outside it, or naming nothing, are ignored. The removed
// paths are noted in `removed`, so that the shown scan's full export leaves them out too.
void remove_paths_locked(ScanResultState& state, const std::vector<std::string>& paths);

// Length of the union of slow-open intervals, as blocked_time_ms.
std::uint64_t blocked_time_ms(std::vector<std::pair<std::uint64_t, std::uint64_t>> intervals);

}  // namespace kelvara
