#pragma once
// What changed between two scans of a folder: the total change, and every folder and file whose size
// changed, appeared or went, largest change first. Pure: it reads two snapshots and touches nothing.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "snapshot.h"

namespace kelvara::interchange {

enum class ChangeStatus : std::uint8_t { Grown, Shrunk, New, Removed };
std::string_view to_str(ChangeStatus s);  // "grown", "shrunk", "new", "removed"

struct Change {
    std::string path;  // as the scan's JSON writes paths: the root's path joined with the names, as text
    std::uint64_t old_size = 0;
    std::uint64_t new_size = 0;
    std::int64_t delta = 0;  // new - old
    ChangeStatus status = ChangeStatus::Grown;
    bool is_dir = false;
};

struct Comparison {
    std::uint64_t old_total = 0;
    std::uint64_t new_total = 0;
    std::int64_t total_delta = 0;
    std::vector<Change> changes;  // largest |delta| first; equal ones by path
};

// Entries are matched by name, folder with folder and file with file; one that changed kind counts as
// removed and new. Inside a new or removed folder nothing more is listed: the folder says it. Paths are
// built on NEW's root path. Sizes up to 2^63 - 1 (what an export can hold) keep every delta exact.
Comparison compare_snapshots(const Snapshot& old_tree, const Snapshot& new_tree);

}  // namespace kelvara::interchange
