#pragma once
// Saved scans in the session: a scan that keeps its full export (in the history, or unnamed for export and
// compare), a saved scan opened as the shown tree, the shown scan exported, and a comparison kept with it.
//
// Threads and locks are as in session.h: start_kept_scan blocks like start_scan; the others return once
// their file is read or written, and may run while a scan does. Nothing read from an export is ever used
// to touch a file: its paths are text to show and compare.
#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "interchange/compare.h"
#include "scan_history.h"
#include "session.h"

namespace kelvara {

// Where the shown tree came from. The full export is held open, so it stays readable (for export and
// compare) whatever happens to its name, and an unkept one takes its room only while it is shown.
struct ShownScan {
    std::string file;                       // the opened file or the kept scan; empty for an unkept scan
    std::string root;                       // the tree's root path
    std::optional<std::uint64_t> taken_at;  // ms since 1970
    ShownScan() = default;
    ShownScan(const ShownScan&) = delete;
    ShownScan& operator=(const ShownScan&) = delete;
    ~ShownScan();
    // Holds an export that is in place (its descriptor, taken over), or one still being written after its
    // scan replied (the descriptor it will have; -1 when it fails).
    void hold(int fd);
    void hold(std::shared_future<int> written) { fd_ = std::move(written); }
    // Whether a full export is held or still being written; does not wait.
    bool keeps_export() const {
        if (!fd_.valid()) return false;
        return fd_.wait_for(std::chrono::seconds(0)) != std::future_status::ready || fd_.get() >= 0;
    }
    // The full export's descriptor (-1: none), once it is written.
    int export_fd() const { return fd_.valid() ? fd_.get() : -1; }
    // A name that opens the held export afresh, from its start; waits until it is written.
    std::string source() const;

private:
    std::shared_future<int> fd_;  // none: the scan could not keep its export
};

// A comparison of the shown scan with an older one, looked up by folder and by path.
struct CompareView {
    Json summary;
    std::vector<interchange::Change> changes;
    std::unordered_map<std::string, std::vector<std::uint32_t>> by_parent;
    std::unordered_map<std::string, std::uint32_t> by_path;
    std::string root;
};

// When a scan is taken, in ms since 1970: now, but later than every earlier call in this process. A small
// folder scans within a millisecond, and two scans of one folder must not share a history name (the later
// would replace the earlier) nor tie in the history's order.
std::uint64_t next_scan_time_ms();

// The SavedScanInfo JSON of a scan: {"file", "root", "taken_at"}.
Json saved_scan_info(const std::string& file, const std::string& root, std::optional<std::uint64_t> taken_at);

// Command start_scan with keepHistory: start_scan, with the walk also written as an export. `keep`: the
// export is kept in `history` (then pruned); otherwise it stays unnamed while the tree is shown. A scan
// whose export cannot be written is still a scan; a cancelled or failed one keeps nothing.
// The walk only gathers the export: it is compressed and put in place after the reply, on a thread of low
// priority, so the scan's result does not wait for it. Whatever reads the history or the shown scan's
// export waits for that (wait_for_kept_scans, ShownScan::source).
Expected<Json> start_kept_scan(ScanResultState& state, EventSink& sink, const std::string& path, ScanOptions options,
                               ScanStop stop, const ScanHistory& history, bool keep, const std::string& progver,
                               const DiskSpaceQuery& disk_space = get_disk_space);

// Returns once every kept scan's export written after its reply is in place (or has failed).
void wait_for_kept_scans();

// Command open_scan {"path"}: the ScanResponse of the export's tree plus "saved"; the tree replaces the
// shown one. Error BadExport "Cannot open the saved scan "FILE": <reason>", the shown tree kept.
Expected<Json> open_saved_scan(ScanResultState& state, const std::string& file);

// Command export_scan {"path"}: writes the shown scan's full export to `file` (".zst": compressed).
// NotInScan without a shown scan; ExportFailed "Cannot write the scan export "FILE": <reason>".
Expected<Json> export_shown_scan(ScanResultState& state, const std::string& file, const std::string& progver);

// Command get_scan_history {"path"}: HistoryEntry[] of `root`, newest first.
Json scan_history_json(const ScanHistory& history, const std::string& root);

// Command compare_scan {"old"}: compares the shown scan with `old` (an export), or with the newest kept scan
// of its folder taken before it; keeps the comparison. Errors NotInScan, NoPreviousScan, BadExport.
Expected<Json> compare_shown_scan(ScanResultState& state, const std::optional<std::string>& old,
                                  const ScanHistory& history);
// Command get_compare_children {"path"}: CompareEntry[] of the changed children of a folder.
Expected<Json> compare_children(ScanResultState& state, const std::string& path);
// Command get_compare_entry {"path"}: the CompareEntry of one path, or null when it did not change.
Expected<Json> compare_entry(ScanResultState& state, const std::string& path);

// The shown scan, its root and what has left it since, read together. The caller holds tree_mutex.
struct ShownNow {
    std::shared_ptr<const ShownScan> shown;
    std::string root;
    std::vector<std::string> removed;
};
ShownNow read_shown_locked(ScanResultState& state);

// Reads the shown scan's full export into `visitor`, leaving out the `removed` paths (of the tree rooted at
// `root`) and everything below them. The reader's error text on failure.
Expected<interchange::ExportMeta> read_shown_export(const ShownScan& shown, const std::string& root,
                                                    const std::vector<std::string>& removed,
                                                    interchange::ExportVisitor& visitor);

// "Cannot open the saved scan "FILE": <why>" as a BadExport error.
Expected<Json> bad_export(const std::string& file, const std::string& why);

// Opens an export to read, refusing anything but a regular file (a pipe or a device is never opened).
// The descriptor, or the system's text.
Expected<int> open_export_file(const std::string& file);

}  // namespace kelvara
