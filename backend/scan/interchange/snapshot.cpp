/*
 * Turns nested export entries into a flat node array, and walks such an array to replay it into an
 * export writer. The builder keeps a stack of open folders: children wait in their folder's list
 * until it is left, then move to the array together, while the folder itself joins its parent's
 * list. Each folder entered must therefore be left, and files may come only while one is open.
 */
#include "snapshot.h"

#include <sys/stat.h>

#include "export_writer.h"

namespace kelvara::interchange {

bool counts_as_file(const ExportEntry& e) {
    if (e.excluded != Excluded::None) return false;
    if (!e.notreg) return true;
    return e.has_mode && !S_ISLNK(e.mode);
}

SnapshotBuilder::SnapshotBuilder(Snapshot& s, std::size_t max_nodes, std::uint64_t max_size)
    : s_(s), max_nodes_(max_nodes), max_size_(max_size) {}

std::string SnapshotBuilder::enter_dir(const ExportEntry& e) {
    if (auto err = count(); !err.empty()) return err;
    if (open_.empty()) s_.root_path.assign(e.name);
    Snapshot::Node n;
    if (!open_.empty()) n.name.assign(e.name);
    n.is_dir = true;
    open_.push_back(Open{std::move(n), {}});
    return {};
}

std::string SnapshotBuilder::file(const ExportEntry& e) {
    if (!counts_as_file(e)) return {};
    if (auto err = count(); !err.empty()) return err;
    Snapshot::Node n;
    n.name.assign(e.name);
    n.size = e.asize;
    n.disk = e.dsize;
    open_.back().kids.push_back(std::move(n));
    return {};
}

std::string SnapshotBuilder::leave(bool capped) {
    Open o = std::move(open_.back());
    open_.pop_back();
    // Subfolders put their own children in the array when they were left, so this folder's
    // children now land side by side. If the root holds file a and folder d, and d holds b, the
    // array ends as b, a, d, root: d has first 0 and count 1, the root first 1 and count 2.
    o.node.first = static_cast<std::uint32_t>(s_.nodes.size());
    o.node.count = static_cast<std::uint32_t>(o.kids.size());
    o.node.capped = capped;
    for (auto& k : o.kids) {
        // A subfolder already carries its total, so adding the direct children is enough.
        if (__builtin_add_overflow(o.node.size, k.size, &o.node.size) || o.node.size > max_size_ ||
            __builtin_add_overflow(o.node.disk, k.disk, &o.node.disk) || o.node.disk > max_size_)
            return "the sizes in a folder add up to more than can be counted";
        s_.nodes.push_back(std::move(k));
    }
    if (open_.empty()) s_.nodes.push_back(std::move(o.node));
    else open_.back().kids.push_back(std::move(o.node));
    return {};
}

std::string SnapshotBuilder::count() {
    // The second bound holds whatever max_nodes_ is, because first and count are 32-bit.
    if (++seen_ > max_nodes_ || seen_ > UINT32_MAX)
        return "the export holds more than " + std::to_string(max_nodes_) + " entries";
    return {};
}

Expected<Snapshot> read_snapshot(ByteSource& src, std::size_t max_nodes, const ExportLimits& limits) {
    Snapshot s;
    SnapshotBuilder b(s, max_nodes, limits.max_size);
    auto meta = read_export(src, b, limits);
    if (!meta) return Expected<Snapshot>::failure(meta);
    s.meta = meta.value();
    return s;
}

void write_snapshot(const Snapshot& s, ExportWriter& w) {
    // (node, next child to write), walked with a heap stack: any depth.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;
    const auto root = static_cast<std::uint32_t>(s.nodes.size() - 1);
    ExportEntry e;
    e.name = s.root_path;
    e.is_dir = true;
    w.root(e);
    stack.emplace_back(root, 0);
    while (!stack.empty()) {
        auto& [idx, next] = stack.back();
        const Snapshot::Node& d = s.nodes[idx];
        if (next == d.count) {
            w.end_dir();
            stack.pop_back();
            continue;
        }
        const Snapshot::Node& c = s.nodes[d.first + next++];
        ExportEntry ce;
        ce.name = c.name;
        ce.is_dir = c.is_dir;
        if (c.is_dir) {
            w.dir(ce);
            // next has already moved past this child, hence the minus one. The push may reallocate
            // the stack, so idx and next must not be used after it.
            stack.emplace_back(d.first + next - 1, 0);
        } else {
            ce.asize = c.size;
            ce.dsize = c.disk;
            w.file(ce);
        }
    }
}

}  // namespace kelvara::interchange
