/*
 * Turns nodes of the scan tree into the JSON objects the UI reads, one level of children at a
 * time. Each node goes through project, which takes its children as finished JSON: null from
 * file_node_shallow, an array or null from to_file_node. A node holds only its name, so the caller
 * supplies its path and each child's path is joined from its parent's.
 */
#include "file_node_json.h"

#include <algorithm>
#include <vector>

#include "paths.h"
#include "utf8.h"

namespace kelvara {

Json convert_type_sizes(const TypeSums& sums) {
    Json m = Json::object();
    // Slot i belongs to the type with value i + 1, because Folder is 0 and has no slot: slot 0 is
    // Audio, slot 7 is Other.
    for (std::size_t i = 0; i < 8; ++i)
        if (sums[i]) m[std::string(FileType(static_cast<FileType::Value>(i + 1)).to_str())] = sums[i];
    return m;
}

std::string_view kind_text(NodeKind kind) {
    switch (kind) {
        case NodeKind::File:
            return "file";
        case NodeKind::Folder:
            return "folder";
        case NodeKind::UnreadableFolder:
            return "unreadable_folder";
        case NodeKind::Unreadable:
            return "unreadable";
        case NodeKind::OtherFileSystem:
            return "other_file_system";
        case NodeKind::KernelFileSystem:
            return "kernel_file_system";
    }
    return "file";
}

void add_path_bytes(Json& j, std::string_view path) {
    if (!is_valid_utf8(path)) j["pathBytes"] = base64_of(path);
}

// The library's default dump throws on invalid UTF-8, so bytes from disk are checked before they
// become a JSON string.
Json text_json(std::string_view bytes) { return is_valid_utf8(bytes) ? Json(bytes) : Json(lossy_utf8(bytes)); }

namespace {
// Widened before multiplying: 1,700,000,000 seconds times 1000 does not fit in 32 bits.
Json time_ms(std::uint32_t secs) { return secs ? Json(std::uint64_t(secs) * 1000) : Json(nullptr); }

Json project(const InMemoryNode& node, std::string_view path, Json children, Measure measure) {
    const bool disk = measure == Measure::OnDisk;
    Json j = Json::object();
    j["name"] = text_json(node.name.view());
    const bool text_path = is_valid_utf8(path);
    j["path"] = text_path ? Json(path) : Json(lossy_utf8(path));
    j["is_dir"] = node.is_dir();
    j["size"] = disk ? node.disk_size : node.size;
    j["children"] = std::move(children);
    j["file_type"] = node.file_type.to_str();
    j["created"] = time_ms(node.created);
    j["modified"] = time_ms(node.modified);
    // A directory node without data has nothing to summarise: it projects like a file.
    const bool summary = node.is_dir() && node.data;
    if (summary) {
        j["type_sizes"] = convert_type_sizes(disk ? node.data->disk_sums : node.data->sums);
        j["dir_count"] = node.data->dir_count;
        j["file_count"] = node.data->file_count;
    } else {
        // The same keys are written as nulls, so files and folders share one shape and key order;
        // only "pathBytes" may be absent.
        j["type_sizes"] = nullptr;
        j["dir_count"] = nullptr;
        j["file_count"] = nullptr;
    }
    j["disk_size"] = node.disk_size;
    j["disk_type_sizes"] = summary ? convert_type_sizes(node.data->disk_sums) : Json(nullptr);
    j["kind"] = kind_text(node.kind());
    j["hard_linked"] = node.hard_linked();
    if (!text_path) j["pathBytes"] = base64_of(path);
    return j;
}
}  // namespace

Json file_node_shallow(const InMemoryNode& node, std::string_view path, Measure measure) {
    return project(node, path, nullptr, measure);
}

Json children_to_file_nodes(const InMemoryNode& node, std::string_view parent_path, Measure measure) {
    Json arr = Json::array();
    if (!node.data) return arr;
    // Pointers are sorted instead of nodes: the tree keeps its logical order and no subtree is
    // copied.
    std::vector<const InMemoryNode*> order;
    order.reserve(node.data->children.size());
    for (const auto& c : node.data->children) order.push_back(&c);
    if (measure == Measure::OnDisk) {
        // Largest on disk first; "[Other]" stays last, where the cap put it.
        auto end = order.end();
        // A real entry may bear this name too, so the last one is held back only when the list
        // exceeds the cap, as 500 entries plus the synthetic one do.
        if (!order.empty() && order.back()->name == "[Other]" && node.data->children.size() > kMaxChildren) --end;
        // Stable, so entries equal on disk stay in the tree's order.
        std::stable_sort(order.begin(), end,
                         [](const InMemoryNode* a, const InMemoryNode* b) { return a->disk_size > b->disk_size; });
    }
    for (const InMemoryNode* c : order)
        arr.push_back(file_node_shallow(*c, join_path(parent_path, c->name.view()), measure));
    return arr;
}

Json to_file_node(const InMemoryNode& node, std::string_view path, Measure measure) {
    // A folder without data gets an empty array here, a file gets null.
    Json kids = node.is_dir() ? children_to_file_nodes(node, path, measure) : Json(nullptr);
    return project(node, path, std::move(kids), measure);
}

Json ScanProgress::to_json() const {
    Json j = Json::object();
    // Stored without a UTF-8 check, so it must already be valid text.
    j["current_path"] = current_path;
    j["files_scanned"] = files_scanned;
    j["bytes_scanned"] = bytes_scanned;
    j["top_level_total"] = top_level_total;
    j["top_level_done"] = top_level_done;
    return j;
}

}  // namespace kelvara
