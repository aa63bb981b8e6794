#pragma once
// The one place where exports meet the engine's tree model: an export becomes the tree a scan would have
// built (same sizes, counts, category sums and trimming to the largest entries plus "[Other]"), and the
// engine's tree becomes a snapshot for a compare. When the model gains fields, only this file changes.
#include <string>

#include "expected.h"
#include "file_tree.h"
#include "ncdu_json.h"
#include "snapshot.h"

namespace kelvara::interchange {

struct LoadedTree {
    InMemoryNode root;
    std::string path;         // the scanned folder's path as text (the export's root name)
    std::string raw_path;     // the same as bytes: the tree's names are bytes too
    std::uint64_t files = 0;  // everything the export lists, trimmed entries included, as a scan counts
    std::uint64_t dirs = 0;
    std::uint64_t unreadable = 0;   // entries marked with a read error
    std::uint64_t excluded = 0;     // entries left out by a pattern
    std::uint64_t not_entered = 0;  // folders on other file systems, not entered
    ExportMeta meta;
};

// Reads an export into the engine's tree, folder by folder, trimming each as it closes (so memory is
// what the scan's tree would take, however large the export).
Expected<LoadedTree> load_engine_tree(ByteSource& src, const ExportLimits& limits = {});

// For fuzzing: reads `bytes` as `kelvara show` reads a file; true when they are a usable export.
bool check_export_bytes(const std::uint8_t* data, std::size_t size);

// A snapshot of the engine's tree of a scan of `root_path`. Folders trimmed to their largest entries are
// marked as such; "[System Overhead]" (not a file of the folder) is left out.
Snapshot snapshot_of(const InMemoryNode& root, const std::string& root_path);

}  // namespace kelvara::interchange
