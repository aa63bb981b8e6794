#include "engine_tree.h"

#include <iterator>
#include <set>
#include <utility>

#include "classify.h"

namespace kelvara::interchange {

namespace {

class EngineTreeBuilder : public ExportVisitor {
public:
    explicit EngineTreeBuilder(LoadedTree& out, std::uint64_t max_size) : out_(out), max_size_(max_size) {}

    std::string enter_dir(const ExportEntry& e) override {
        Open o;
        const NodeKind kind = folder_kind(e);
        if (kind == NodeKind::UnreadableFolder) ++out_.unreadable;
        if (kind == NodeKind::OtherFileSystem || kind == NodeKind::KernelFileSystem) ++out_.not_entered;
        o.node.set_kind(kind);
        o.node.file_type = FileType::Folder;
        // As in a scan, a folder shown without its contents carries no dates.
        if (kind == NodeKind::Folder) o.node.modified = static_cast<std::uint32_t>(e.mtime);
        if (open_.empty()) {
            out_.path = lossy_utf8(e.name);
            out_.raw_path = e.name;
            o.node.name = ShortName(raw_node_name(e.name));
        } else {
            o.node.name = ShortName(e.name);
        }
        open_.push_back(std::move(o));
        // Each level collects its children in a list kept from folder to folder, so the growth of that
        // list is paid once per level, not once per folder.
        if (scratch_.size() < open_.size()) scratch_.emplace_back();
        scratch_[open_.size() - 1].clear();
        return {};
    }

    std::string file(const ExportEntry& e) override {
        if (e.excluded == Excluded::Pattern || e.excluded == Excluded::Unknown) ++out_.excluded;
        if (e.excluded != Excluded::None && folder_kind(e) != NodeKind::Folder) {
            // Another file system, written as a plain entry: the folder a scan shows, not entered.
            enter_dir(e);
            return leave_dir();
        }
        if (!counts_as_file(e)) return {};
        InMemoryNode n;
        n.name = ShortName(e.name);
        if (e.read_error) {
            // Its metadata could not be read: kept, with nothing known about it.
            ++out_.unreadable;
            n.set_kind(NodeKind::Unreadable);
            n.size = e.asize;
            n.disk_size = e.dsize;
            return add(std::move(n));
        }
        n.size = e.asize;
        n.modified = static_cast<std::uint32_t>(e.mtime);
        n.file_type = classify_type(e.name);
        // Space on disk counts a file with several names once, at the first name met, as the scan does.
        const bool linked = e.hlnkc || e.nlink > 1;
        n.set_hard_linked(linked);
        n.disk_size = e.dsize;
        if (linked && e.ino != 0 && !linked_.insert({e.dev, e.ino}).second) n.disk_size = 0;
        return add(std::move(n));
    }

    std::string leave_dir() override {
        std::vector<InMemoryNode>& kids = scratch_[open_.size() - 1];
        Open o = std::move(open_.back());
        open_.pop_back();
        auto data = std::make_unique<DirectoryData>();
        // As the walk does: counts before trimming, category sums over what is kept (with "[Other]").
        DirectoryData counts;
        accumulate_counts(kids, counts);
        sort_and_cap(kids, o.total, o.disk_total);
        data->children.reserve(kids.size());
        std::move(kids.begin(), kids.end(), std::back_inserter(data->children));
        kids.clear();
        DirectoryData kept;
        accumulate_summary(data->children, kept);
        data->sums = kept.sums;
        data->disk_sums = kept.disk_sums;
        data->dir_count = counts.dir_count;
        data->file_count = counts.file_count;
        keep_unlisted_counts(*data);
        if (open_.empty()) {
            out_.files = counts.file_count;
            out_.dirs = counts.dir_count;
        }
        o.node.size = o.total;
        o.node.disk_size = o.disk_total;
        o.node.data = std::move(data);
        if (open_.empty()) {
            out_.root = std::move(o.node);
            return {};
        }
        return add(std::move(o.node));
    }

private:
    // What a folder entry stands for.
    static NodeKind folder_kind(const ExportEntry& e) {
        NodeKind k = NodeKind::Folder;
        if (e.read_error) k = NodeKind::UnreadableFolder;
        else if (e.excluded == Excluded::OtherFs || e.excluded == Excluded::Firmlink) k = NodeKind::OtherFileSystem;
        else if (e.excluded == Excluded::KernelFs) k = NodeKind::KernelFileSystem;
        return k;
    }
    struct Open {
        InMemoryNode node;
        std::uint64_t total = 0;
        std::uint64_t disk_total = 0;
    };
    std::string add(InMemoryNode n) {
        Open& p = open_.back();
        if (__builtin_add_overflow(p.total, n.size, &p.total) || p.total > max_size_)
            return "the sizes in a folder add up to more than can be counted";
        if (__builtin_add_overflow(p.disk_total, n.disk_size, &p.disk_total))
            return "the sizes in a folder add up to more than can be counted";
        scratch_[open_.size() - 1].push_back(std::move(n));
        return {};
    }
    LoadedTree& out_;
    std::uint64_t max_size_;
    std::vector<Open> open_;
    std::vector<std::vector<InMemoryNode>> scratch_;            // by level
    std::set<std::pair<std::uint64_t, std::uint64_t>> linked_;  // (dev, ino) of hard-linked files met
};

}  // namespace

Expected<LoadedTree> load_engine_tree(ByteSource& src, const ExportLimits& limits) {
    LoadedTree out;
    EngineTreeBuilder b(out, limits.max_size);
    auto meta = read_export(src, b, limits);
    if (!meta) return Expected<LoadedTree>::failure(meta);
    out.meta = meta.value();
    return out;
}

namespace {
// Whether the walk kept only a folder's largest entries. "[Other]" says so, unless what was cut held no
// bytes (empty files and folders); then the counts, taken before the cut, say it.
bool is_trimmed(const InMemoryNode& dir) {
    if (!dir.data) return false;
    const auto& kids = dir.data->children;
    if (kids.size() == kMaxChildren + 1 && kids.back().name == "[Other]" && !kids.back().is_dir()) return true;
    if (kids.size() != kMaxChildren) return false;
    std::uint64_t files = 0, dirs = 0;
    for (const auto& c : kids) {
        if (!c.is_dir()) ++files;
        else if (c.data) {
            dirs += c.data->dir_count + 1;
            files += c.data->file_count;
        }
    }
    return dir.data->file_count > files || dir.data->dir_count > dirs;
}
}  // namespace

bool check_export_bytes(const std::uint8_t* data, std::size_t size) {
    auto src = memory_source(std::string_view(reinterpret_cast<const char*>(data), size));
    return load_engine_tree(*src).has_value();
}

Snapshot snapshot_of(const InMemoryNode& root, const std::string& root_path) {
    Snapshot s;
    SnapshotBuilder b(s, SIZE_MAX, UINT64_MAX);
    ExportEntry e;
    e.name = root_path;
    e.is_dir = true;
    b.enter_dir(e);
    // (folder, next child), walked with a heap stack: any depth.
    std::vector<std::pair<const InMemoryNode*, std::size_t>> stack{{&root, 0}};
    while (!stack.empty()) {
        auto& [dir, next] = stack.back();
        static const std::vector<InMemoryNode> kNone;
        const auto& kids = dir->data ? dir->data->children : kNone;
        if (next == kids.size()) {
            b.leave(is_trimmed(*dir));
            stack.pop_back();
            continue;
        }
        const InMemoryNode& c = kids[next++];
        if (dir == &root && root_path == "/" && c.name == "[System Overhead]" && !c.is_dir()) continue;
        ExportEntry ce;
        ce.name = c.name.view();
        ce.is_dir = c.is_dir();
        if (c.is_dir()) {
            b.enter_dir(ce);
            stack.emplace_back(&c, 0);
        } else {
            ce.asize = c.size;
            b.file(ce);
        }
    }
    return s;
}

}  // namespace kelvara::interchange
