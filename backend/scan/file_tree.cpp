/*
 * Copies, frees, orders and sums the in-memory scan tree. A folder's figures come from its direct
 * children, so theirs must be complete first, and after a change each ancestor needs
 * recalculate_node too, deepest first. For a folder over the cap the order matters: counts are
 * taken from the full list, sort_and_cap trims it, then keep_unlisted_counts notes the difference
 * that later recounts add back.
 */
#include "file_tree.h"

#include <algorithm>
#include <cstring>

namespace kelvara {

FileType FileType::from_str(std::string_view s) {
    // The index found is used as the enum value, so the name table and the enum must keep the same
    // order.
    for (std::size_t i = 0; i < kFileTypeNames.size(); ++i)
        if (kFileTypeNames[i] == s) return FileType(static_cast<Value>(i));
    return FileType::Other;
}

std::string_view FileType::to_str() const { return kFileTypeNames[v_]; }

// Overwrites the buffer without freeing it, so it may run only on a name that owns no heap block,
// as in the constructors. The last byte is the inline length, 0 to 21, or the heap tag 0xff, which
// no inline length can equal.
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
    to.disk_size = from.disk_size;
    to.created = from.created;
    to.modified = from.modified;
    to.file_type = from.file_type;
    to.set_kind(from.kind());
    to.set_hard_linked(from.hard_linked());
    to.name = from.name;
}
}  // namespace

// Copy and destruction walk the subtree with a heap stack rather than recursion, so a tree of any depth
// is safe to copy and to free.
InMemoryNode::InMemoryNode(const InMemoryNode& o) {
    copy_fields(o, *this);
    if (!o.data) return;
    data = std::make_unique<DirectoryData>();
    // Each pair is a source folder and its allocated but still empty copy.
    std::vector<std::pair<const DirectoryData*, DirectoryData*>> todo{{o.data.get(), data.get()}};
    while (!todo.empty()) {
        auto [from, to] = todo.back();
        todo.pop_back();
        to->sums = from->sums;
        to->disk_sums = from->disk_sums;
        to->dir_count = from->dir_count;
        to->file_count = from->file_count;
        to->unlisted_dirs = from->unlisted_dirs;
        to->unlisted_files = from->unlisted_files;
        to->children.resize(from->children.size());
        for (std::size_t i = 0; i < from->children.size(); ++i) {
            const InMemoryNode& c = from->children[i];
            copy_fields(c, to->children[i]);
            if (c.data) {
                // Attached to its parent before it is filled, so the new tree already owns it if a
                // later allocation throws.
                to->children[i].data = std::make_unique<DirectoryData>();
                todo.emplace_back(c.data.get(), to->children[i].data.get());
            }
        }
    }
}

InMemoryNode& InMemoryNode::operator=(const InMemoryNode& o) {
    if (this != &o) {
        // The copy is finished before this node changes, so a failed allocation leaves it intact,
        // and the source may even lie inside this node's own subtree.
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
        // Taking the data out of each child first makes its destructor return at once; otherwise
        // the calls would nest as deep as the tree.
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
        // With sizes 5, 3, 9 and i = 2, the 3 and then the 5 move right and 9 lands at index 0.
        for (; j > 0 && larger(v, nodes[j - 1]); --j) nodes[j] = std::move(nodes[j - 1]);
        nodes[j] = std::move(v);
    }
}

void sort_and_cap(std::vector<InMemoryNode>& children, std::uint64_t total, std::uint64_t disk_total) {
    sort_by_size_desc(children);
    if (children.size() <= kMaxChildren) return;
    children.erase(children.begin() + kMaxChildren, children.end());
    std::uint64_t kept = 0, disk_kept = 0;
    for (const auto& c : children) {
        kept += c.size;
        disk_kept += c.disk_size;
    }
    // With 502 children of 10 bytes, total is 5020 and kept 5000, so "[Other]" gets 20. If the
    // dropped entries hold no bytes in either measure, none is added.
    if (total > kept || disk_total > disk_kept) {
        InMemoryNode other;
        other.name = ShortName("[Other]");
        other.size = total > kept ? total - kept : 0;
        // Each measure is compared on its own, since the unsigned difference would wrap when
        // disk_total is left at its default 0.
        other.disk_size = disk_total > disk_kept ? disk_total - disk_kept : 0;
        other.file_type = FileType::Other;
        children.push_back(std::move(other));
    }
    children.shrink_to_fit();
}

void accumulate_counts(const std::vector<InMemoryNode>& children, DirectoryData& d) {
    for (const auto& c : children) {
        if (c.is_dir()) {
            // A folder without data is left out of the counts altogether.
            if (!c.data) continue;
            // The extra one is the child folder itself: a child with 2 folders below it adds 3.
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
        if (c.is_dir()) {
            if (c.data)
                for (std::size_t i = 0; i < 8; ++i) {
                    d.sums[i] += c.data->sums[i];
                    d.disk_sums[i] += c.data->disk_sums[i];
                }
        } else {
            d.sums[sum_slot(c.file_type)] += c.size;
            d.disk_sums[sum_slot(c.file_type)] += c.disk_size;
        }
    }
}

void recalculate_node(InMemoryNode& node) {
    if (!node.data) return;
    DirectoryData& d = *node.data;
    std::uint64_t size = 0, disk = 0;
    for (const auto& c : d.children) {
        size += c.size;
        disk += c.disk_size;
    }
    node.size = size;
    node.disk_size = disk;
    // Cleared first because accumulate_summary adds to whatever is already there.
    d.sums = {};
    d.disk_sums = {};
    d.dir_count = 0;
    d.file_count = 0;
    accumulate_summary(d.children, d);
    // The recount sees only listed children, so the entries dropped by the cap are added back
    // afterwards.
    d.dir_count += d.unlisted_dirs;
    d.file_count += d.unlisted_files;
}

void keep_unlisted_counts(DirectoryData& d) {
    DirectoryData shown;
    accumulate_counts(d.children, shown);
    // Never below zero: "[Other]" stands for at least one file. Unsigned, so a recount gives back exactly
    // the counts taken whatever the children show.
    d.unlisted_dirs = d.dir_count - shown.dir_count;
    // 600 files capped to 500 plus "[Other]" show 501, so 99 are unlisted; after one listed file
    // is removed, a recount gives 500 + 99 = 599.
    d.unlisted_files = d.file_count - shown.file_count;
}

}  // namespace kelvara
