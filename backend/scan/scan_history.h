#pragma once
// The kept scans: full exports of completed scans in one folder of our own, the last few per scanned
// folder and a bounded total, oldest removed first.
//
// A kept scan's name says when it was taken, which folder it is of (a hash of the path; the file's root
// entry has the path itself) and the scan's total size, so a listing reads names, not files:
//   scan-<ms since 1970>-<16 hex digits>-<total bytes>.json.zst
// While the walk writes it, it is "scan-<ms>-<hash>.pending.json.zst" (and the writer's own temporary name
// beside that); an unkept export of the shown scan is "unsaved-<pid>-<ms>.json.zst", unlinked as soon as
// it is open. Only files named in these ways are ever removed from the folder.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara {

struct KeptScan {
    std::string file;            // full path
    std::string root;            // the scanned folder's path; empty when only the name was read
    std::uint64_t taken_at = 0;  // ms since 1970
    std::uint64_t total = 0;     // the scan's total size
    std::uint64_t bytes = 0;     // the file's own size
    std::string key;             // the hash in the name
};

struct HistoryLimits {
    std::size_t per_root = 5;
    std::uint64_t max_bytes = 1ULL << 30;
};

// Which of `scans` go: beyond the newest `per_root` of each folder, then the oldest until the rest fit in
// `max_bytes`. Indexes into `scans`, in no particular order.
std::vector<std::size_t> scans_to_prune(const std::vector<KeptScan>& scans, const HistoryLimits& limits);

// The hash a kept scan's name carries for `root`.
std::string root_key(std::string_view root);

// What a kept scan's file name says; nothing for any other name.
std::optional<KeptScan> parse_kept_name(std::string_view name);

class ScanHistory {
public:
    explicit ScanHistory(std::string dir, HistoryLimits limits = {}) : dir_(std::move(dir)), limits_(limits) {}
    // $XDG_DATA_HOME/kelvara/scans, or ~/.local/share/kelvara/scans.
    static ScanHistory from_environment();

    const std::string& dir() const { return dir_; }
    // Makes the folder (and its parents) when missing; the system's text when it cannot.
    std::optional<std::string> ensure_dir() const;

    std::string pending_file(std::uint64_t taken_at, std::string_view root) const;
    std::string kept_file(std::uint64_t taken_at, std::string_view root, std::uint64_t total) const;
    std::string unsaved_file(std::uint64_t taken_at) const;

    // The kept scans of exactly `root`, newest first (each file's root entry is read to confirm it).
    std::vector<KeptScan> list(const std::string& root) const;
    // Every kept scan, by name only (root empty).
    std::vector<KeptScan> list_all() const;
    // Applies the limits, and removes what scans that never ended left a day or more ago.
    void prune() const;
    // Removes every file of ours in the folder; how many.
    std::size_t clear() const;

private:
    std::string dir_;
    HistoryLimits limits_;
};

// The root entry's name of an export (the scanned folder's path), or nothing when it cannot be read.
std::optional<std::string> read_export_root(const std::string& file);

}  // namespace kelvara
