#pragma once
// The parallel directory walker: one node per file-system entry, one pool task per directory entry.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <sys/stat.h>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "events.h"
#include "file_tree.h"

namespace kelvara {

// Set by cancel_scan, cleared by start_scan, read at the start of every walker task. Safe to set from a
// signal handler.
inline std::atomic<bool> CANCEL{false};

inline constexpr std::uint64_t kSlowOpenMs = 400;
inline constexpr std::uint64_t kProgressIntervalMs = 1000;  // an event needs strictly more than this
inline constexpr std::uint64_t kProgressEvery = 100;        // files between clock checks

// Identities (device, inode) of directories already entered, in 16 independently locked shards.
class VisitedDirs {
public:
    static constexpr std::size_t kShards = 16;
    // True when the pair was not there before.
    bool insert(std::uint64_t dev, std::uint64_t ino);

private:
    struct FlatSet {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> slots;
        std::size_t used = 0;
        bool has_zero = false;
        static std::size_t hash(std::uint64_t dev, std::uint64_t ino) {
            std::uint64_t x = (ino ^ (dev << 32 | dev >> 32)) * 0x9E3779B97F4A7C15ULL;
            return static_cast<std::size_t>(x ^ (x >> 31));
        }
        bool insert(std::uint64_t dev, std::uint64_t ino);
        void grow();
    };
    struct alignas(64) Shard {
        std::mutex mu;
        FlatSet set;
    };
    Shard shards_[kShards];
};

// An entry's own metadata (links not followed), as the walker needs it.
struct EntryMeta {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    std::uint64_t size = 0;
    std::uint32_t mode = 0;
    std::uint32_t created = 0;   // already encoded: seconds since 1970 (low 32 bits), 0 = unknown
    std::uint32_t modified = 0;
    // Inline: asked once per entry of every listing.
    bool is_dir() const { return S_ISDIR(mode); }
    bool is_symlink() const { return S_ISLNK(mode); }
};

// Reads `name` relative to the directory `dirfd` (AT_FDCWD for a path) without following a link.
std::optional<EntryMeta> read_meta(int dirfd, const char* name);

using Clock = std::chrono::steady_clock;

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
};

// Walks one entry (a file or a whole directory subtree) on the shared pool and returns its node, or nothing
// when the scan is cancelled or the entry's metadata cannot be read. `meta` is the entry's metadata when the
// caller already has it; depth is 1 for entries directly inside the scanned folder. Blocks until the
// subtree is done. Any depth works: the walk never recurses on the native stack, and it never opens a
// directory by a path longer than one name below a directory it holds open.
std::optional<InMemoryNode> scan_path(std::string_view path, const EntryMeta* meta, std::uint32_t depth,
                                      ScanContext& ctx);

}  // namespace kelvara
