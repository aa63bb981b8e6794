#pragma once
// The JSON shapes the UI receives for the tree: FileNode and the "scan-progress" payload.
#include <cstdint>
#include <string>
#include <string_view>

#include "events.h"
#include "file_tree.h"

namespace kelvara {

// Which figure "size" and "type_sizes" carry: the logical one (the app, and `kelvara scan`), or space on
// disk (`kelvara scan --on-disk`, whose children then come largest on disk first). Both measures also
// carry "disk_size" and "disk_type_sizes" (on disk), "kind" and "hard_linked".
enum class Measure { Logical, OnDisk };

// Paths given here are the bytes as on disk. "name" and "path" carry them as text (U+FFFD for bytes that are
// not UTF-8); a node whose path is not valid UTF-8 also carries "pathBytes", so the UI can name it again.

// FileNode projection: the node at `path` with one level of children.
Json to_file_node(const InMemoryNode& node, std::string_view path, Measure measure = Measure::Logical);
// The children of `node` alone, each with "children" null; an empty array for a node without data.
Json children_to_file_nodes(const InMemoryNode& node, std::string_view parent_path, Measure measure = Measure::Logical);
// One node with "children" null.
Json file_node_shallow(const InMemoryNode& node, std::string_view path, Measure measure = Measure::Logical);

// Sets "pathBytes" (Base64 of the path's bytes) on a path that is not valid UTF-8; nothing otherwise.
void add_path_bytes(Json& j, std::string_view path);
// Bytes as a JSON string: as they are when valid UTF-8, else their lossy text.
Json text_json(std::string_view bytes);

// The "kind" text of a node: "file", "folder", "unreadable_folder", "unreadable", "other_file_system",
// "kernel_file_system".
std::string_view kind_text(NodeKind kind);

// The `type_sizes` map of a FileNode: only non-zero categories.
Json convert_type_sizes(const TypeSums& sums);

// Payload of "scan-progress".
struct ScanProgress {
    std::string current_path;
    std::uint64_t files_scanned = 0;
    std::uint64_t bytes_scanned = 0;
    std::uint64_t top_level_total = 0;
    std::uint64_t top_level_done = 0;
    Json to_json() const;
};

}  // namespace kelvara
