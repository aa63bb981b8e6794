#include "file_tree.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kelvara {

FileType FileType::from_str(std::string_view s) {
    for (std::size_t i = 0; i < kFileTypeNames.size(); ++i)
        if (kFileTypeNames[i] == s) return FileType(static_cast<Value>(i));
    return FileType::Other;
}

std::string_view FileType::to_str() const { return kFileTypeNames[v_]; }

void ShortName::assign(std::string_view s) {
    if (s.size() <= kInline) {
        std::memcpy(b_, s.data(), s.size());
        b_[kTagAt] = static_cast<char>(s.size());
    } else {
        char* p = new char[s.size()];
        std::memcpy(p, s.data(), s.size());
        auto n = static_cast<std::uint32_t>(s.size());
        std::memcpy(b_, &p, sizeof p);
        std::memcpy(b_ + sizeof p, &n, sizeof n);
        b_[kTagAt] = kHeapTag;
    }
}

namespace {
// Everything of a node except its subtree.
void copy_fields(const InMemoryNode& from, InMemoryNode& to) {
    to.size = from.size;
    to.created = from.created;
    to.modified = from.modified;
    to.file_type = from.file_type;
    to.is_dir = from.is_dir;
    to.name = from.name;
}
}  // namespace

// Copy and destruction walk the subtree with a heap stack rather than recursion, so a tree of any depth
// is safe to copy and to free.
InMemoryNode::InMemoryNode(const InMemoryNode& o) {
    copy_fields(o, *this);
    if (!o.data) return;
    data = std::make_unique<DirectoryData>();
    std::vector<std::pair<const DirectoryData*, DirectoryData*>> todo{{o.data.get(), data.get()}};
    while (!todo.empty()) {
        auto [from, to] = todo.back();
        todo.pop_back();
        to->sums = from->sums;
        to->dir_count = from->dir_count;
        to->file_count = from->file_count;
        to->children.resize(from->children.size());
        for (std::size_t i = 0; i < from->children.size(); ++i) {
            const InMemoryNode& c = from->children[i];
            copy_fields(c, to->children[i]);
            if (c.data) {
                to->children[i].data = std::make_unique<DirectoryData>();
                todo.emplace_back(c.data.get(), to->children[i].data.get());
            }
        }
    }
}

InMemoryNode& InMemoryNode::operator=(const InMemoryNode& o) {
    if (this != &o) {
        InMemoryNode copy(o);
        *this = std::move(copy);
    }
    return *this;
}

InMemoryNode::~InMemoryNode() {
    if (!data) return;
    std::vector<std::unique_ptr<DirectoryData>> todo;
    todo.push_back(std::move(data));
    while (!todo.empty()) {
        std::unique_ptr<DirectoryData> d = std::move(todo.back());
        todo.pop_back();
        for (auto& c : d->children)
            if (c.data) todo.push_back(std::move(c.data));
        // `d` goes here; its children no longer own anything below them.
    }
}

void sort_by_size_desc(std::vector<InMemoryNode>& nodes) {
    auto larger = [](const InMemoryNode& a, const InMemoryNode& b) { return a.size > b.size; };
    if (nodes.size() > 32) {
        std::stable_sort(nodes.begin(), nodes.end(), larger);
        return;
    }
    // Insertion sort is stable: an element moves only past strictly smaller ones.
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        if (!larger(nodes[i], nodes[i - 1])) continue;
        InMemoryNode v = std::move(nodes[i]);
        std::size_t j = i;
        for (; j > 0 && larger(v, nodes[j - 1]); --j) nodes[j] = std::move(nodes[j - 1]);
        nodes[j] = std::move(v);
    }
}

void sort_and_cap(std::vector<InMemoryNode>& children, std::uint64_t total) {
    sort_by_size_desc(children);
    if (children.size() <= kMaxChildren) return;
    children.erase(children.begin() + kMaxChildren, children.end());
    std::uint64_t kept = 0;
    for (const auto& c : children) kept += c.size;
    if (total > kept) {
        InMemoryNode other;
        other.name = ShortName("[Other]");
        other.size = total - kept;
        other.file_type = FileType::Other;
        children.push_back(std::move(other));
    }
    children.shrink_to_fit();
}

void accumulate_counts(const std::vector<InMemoryNode>& children, DirectoryData& d) {
    for (const auto& c : children) {
        if (c.is_dir) {
            if (!c.data) continue;
            d.dir_count += c.data->dir_count + 1;
            d.file_count += c.data->file_count;
        } else {
            d.file_count += 1;
        }
    }
}

void accumulate_summary(const std::vector<InMemoryNode>& children, DirectoryData& d) {
    accumulate_counts(children, d);
    for (const auto& c : children) {
        if (c.is_dir) {
            if (c.data)
                for (std::size_t i = 0; i < 8; ++i) d.sums[i] += c.data->sums[i];
        } else {
            d.sums[sum_slot(c.file_type)] += c.size;
        }
    }
}

void recalculate_node(InMemoryNode& node) {
    if (!node.data) return;
    DirectoryData& d = *node.data;
    std::uint64_t size = 0;
    for (const auto& c : d.children) size += c.size;
    node.size = size;
    d.sums = {};
    d.dir_count = 0;
    d.file_count = 0;
    accumulate_summary(d.children, d);
}

std::string join_path(std::string_view parent, std::string_view name) {
    std::string out;
    out.reserve(parent.size() + 1 + name.size());
    out.append(parent);
    if (out.empty() || out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

namespace {
// Reads the UTF-8 sequence at s[i]: how many bytes it spans, and whether they form one valid character.
// An invalid sequence spans the longest prefix of a valid one (at least one byte), so that it becomes a
// single U+FFFD as in the usual lossy decoders.
std::size_t utf8_sequence(const unsigned char* s, std::size_t i, std::size_t n, bool& valid) {
    unsigned char c = s[i];
    valid = true;
    if (c < 0x80) return 1;
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) { len = 3; lo = 0xA0; }
    else if (c >= 0xE1 && c <= 0xEC) len = 3;
    else if (c == 0xED) { len = 3; hi = 0x9F; }
    else if (c >= 0xEE && c <= 0xEF) len = 3;
    else if (c == 0xF0) { len = 4; lo = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else if (c == 0xF4) { len = 4; hi = 0x8F; }
    else { valid = false; return 1; }
    std::size_t k = 1;
    if (i + k < n && s[i + k] >= lo && s[i + k] <= hi) {
        ++k;
        while (k < len && i + k < n && (s[i + k] & 0xC0) == 0x80) ++k;
    }
    valid = k == len;
    return k;
}
}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size(), i = 0;
    while (i < n) {
        if (s[i] < 0x80) { ++i; continue; }
        bool valid;
        i += utf8_sequence(s, i, n, valid);
        if (!valid) return false;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size(), i = 0;
    std::string out;
    out.reserve(n + 8);
    while (i < n) {
        bool valid;
        std::size_t l = utf8_sequence(s, i, n, valid);
        if (valid) out.append(bytes.substr(i, l));
        else out.append("\xEF\xBF\xBD");
        i += l;
    }
    return out;
}

bool last_component(std::string_view p, std::string_view& out) {
    // Trailing "/" and "/." do not make a component of their own ("a/b/" and "a/b/." name b).
    for (;;) {
        while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
        if (p.size() >= 2 && p.substr(p.size() - 2) == "/.") { p.remove_suffix(1); continue; }
        break;
    }
    if (p.empty() || p == "/" || p == ".") return false;
    auto slash = p.rfind('/');
    std::string_view last = slash == std::string_view::npos ? p : p.substr(slash + 1);
    if (last == ".." || last.empty()) return false;
    out = last;
    return true;
}

std::string node_name_for_path(std::string_view path) {
    std::string_view last;
    return lossy_utf8(last_component(path, last) ? last : path);
}

Json convert_type_sizes(const TypeSums& sums) {
    Json m = Json::object();
    for (std::size_t i = 0; i < 8; ++i)
        if (sums[i]) m[std::string(FileType(static_cast<FileType::Value>(i + 1)).to_str())] = sums[i];
    return m;
}

namespace {
Json time_ms(std::uint32_t secs) { return secs ? Json(std::uint64_t(secs) * 1000) : Json(nullptr); }

Json project(const InMemoryNode& node, std::string_view path, Json children) {
    Json j = Json::object();
    j["name"] = node.name.view();
    // Child paths are built from names (already text), but a root path can come from raw bytes.
    if (is_valid_utf8(path)) j["path"] = path;
    else j["path"] = lossy_utf8(path);
    j["is_dir"] = node.is_dir;
    j["size"] = node.size;
    j["children"] = std::move(children);
    j["file_type"] = node.file_type.to_str();
    j["created"] = time_ms(node.created);
    j["modified"] = time_ms(node.modified);
    // A directory node without data has nothing to summarise: it projects like a file.
    if (node.is_dir && node.data) {
        j["type_sizes"] = convert_type_sizes(node.data->sums);
        j["dir_count"] = node.data->dir_count;
        j["file_count"] = node.data->file_count;
    } else {
        j["type_sizes"] = nullptr;
        j["dir_count"] = nullptr;
        j["file_count"] = nullptr;
    }
    return j;
}
}  // namespace

Json file_node_shallow(const InMemoryNode& node, std::string_view path) { return project(node, path, nullptr); }

Json children_to_file_nodes(const InMemoryNode& node, std::string_view parent_path) {
    Json arr = Json::array();
    if (!node.data) return arr;
    for (const auto& c : node.data->children)
        arr.push_back(file_node_shallow(c, join_path(parent_path, c.name.view())));
    return arr;
}

Json to_file_node(const InMemoryNode& node, std::string_view path) {
    Json kids = node.is_dir ? children_to_file_nodes(node, path) : Json(nullptr);
    return project(node, path, std::move(kids));
}

Json ScanProgress::to_json() const {
    Json j = Json::object();
    j["current_path"] = current_path;
    j["files_scanned"] = files_scanned;
    j["bytes_scanned"] = bytes_scanned;
    j["top_level_total"] = top_level_total;
    j["top_level_done"] = top_level_done;
    return j;
}

std::string debug_quoted(std::string_view bytes) {
    std::string text = lossy_utf8(bytes);
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char hex[12];
                    std::snprintf(hex, sizeof hex, "\\u{%x}", c);
                    out += hex;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

}  // namespace kelvara
