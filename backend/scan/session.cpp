#include "session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "walker_internal.h"

namespace kelvara {

namespace {
constexpr const char* kSystemOverhead = "[System Overhead]";

void clear_state(ScanResultState& state) {
    std::optional<InMemoryNode> old;
    std::shared_ptr<const ShownScan> shown;
    std::shared_ptr<const CompareView> compare;
    {
        std::lock_guard t(state.tree_mutex);
        old.swap(state.tree);
        {
            std::lock_guard r(state.root_path_mutex);
            state.root_path.clear();
        }
        std::lock_guard s(state.saved_mutex);
        shown.swap(state.shown);
        compare.swap(state.compare);
        state.removed.clear();
    }
    // `old` (possibly a million nodes) is freed here, outside the locks.
}

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};
}  // namespace

std::uint64_t blocked_time_ms(std::vector<std::pair<std::uint64_t, std::uint64_t>> iv) {
    if (iv.empty()) return 0;
    std::sort(iv.begin(), iv.end());
    std::uint64_t total = 0;
    auto [rs, re] = iv.front();
    for (std::size_t i = 1; i < iv.size(); ++i) {
        if (iv[i].first <= re) {
            re = std::max(re, iv[i].second);
        } else {
            total += re - rs;
            rs = iv[i].first;
            re = iv[i].second;
        }
    }
    return total + (re - rs);
}

Expected<Json> start_scan(ScanResultState& state, EventSink& sink, const std::string& path,
                          const DiskSpaceQuery& disk_space, ScanCounts* counts, const ScanOptions* options,
                          ScanStop stop) {
    clear_state(state);

    if (!names_one_path(path)) return Expected<Json>::failure(ErrorCode::PathNotFound, kErrPathDoesNotExist);
    struct stat followed {};
    if (stat(path.c_str(), &followed) != 0)
        return Expected<Json>::failure(ErrorCode::PathNotFound, kErrPathDoesNotExist);

    ScanContext ctx(sink, 0);
    ctx.stop = stop;
    ScanOptions opts = options ? *options : ScanOptions{};
    // The whole disk: the root's file system and the local disks below it, never memory, network or
    // container mounts, whose bytes are not on this disk.
    if (path == "/") opts.local_disks_only = true;
    ctx.options = &opts;
    ctx.root_dev = followed.st_dev;
    ctx.root_dev_known = true;

    Fd root{open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY)};
    if (root.fd < 0) {
        int err = errno;
        return Expected<Json>::failure(ErrorCode::Unreadable, std::string(kErrReadRootPrefix) + std::strerror(err) +
                                                                  " (os error " + std::to_string(err) + ")");
    }
    detail::Listing listing;
    detail::read_listing(root.fd, listing, opts.export_to != nullptr);

    // Symbolic links are listed only for an export; the progress counts what the scan walks.
    ctx.top_level_total = static_cast<std::uint64_t>(std::count_if(listing.entries.begin(), listing.entries.end(),
                                                                   [](const auto& e) { return !e.meta.is_symlink(); }));
    try {
        sink.emit("scan-started", nullptr);
    } catch (...) {
    }
    if (auto own = read_meta(AT_FDCWD, path.c_str())) ctx.visited.insert(own->dev, own->ino);
    ctx.scan_start = Clock::now();

    std::vector<InMemoryNode> children = detail::walk_listing(root.fd, path, listing, ctx);
    listing = detail::Listing{};

    if (stop.requested()) {
        Json resp = Json::object();
        resp["tree"] = nullptr;
        resp["blocked_time_ms"] = 0;
        return resp;
    }

    std::uint64_t total = 0, disk_total = 0;
    for (const auto& c : children) {
        total += c.size;
        disk_total += c.disk_size;
    }
    if (counts) {
        DirectoryData found;
        accumulate_counts(children, found);
        *counts = ScanCounts{found.file_count, found.dir_count, ctx.unreadable.load(), ctx.excluded.load(),
                             ctx.not_entered.load()};
    }

    if (path == "/") {
        if (auto ds = disk_space("/")) {
            // The used space of every file system the scan walked: the root's and the disks below it.
            std::uint64_t used = ds.value().total > ds.value().available ? ds.value().total - ds.value().available : 0;
            {
                std::lock_guard lock(ctx.devices_mu);
                for (const auto& [dev, bytes] : ctx.devices_used)
                    if (dev != ctx.root_dev) used += bytes;
            }
            // Added by the logical rule, so a plain scan reports what it always did; its space on disk is
            // what the scanned blocks leave of the used space, never negative.
            if (total < used) {
                InMemoryNode overhead;
                overhead.name = ShortName(kSystemOverhead);
                overhead.size = used - total;
                overhead.disk_size = disk_total < used ? used - disk_total : 0;
                overhead.file_type = FileType::System;
                total += overhead.size;
                disk_total += overhead.disk_size;
                children.push_back(std::move(overhead));
            }
        }
    }

    // Like every folder, the root counts all its entries, the ones the cap drops included.
    DirectoryData counted;
    accumulate_counts(children, counted);
    sort_and_cap(children, total, disk_total);

    InMemoryNode rootnode;
    rootnode.name = ShortName(raw_node_name(path));

    ScanProgress done;
    done.current_path = "Scan complete";
    done.files_scanned = ctx.files_scanned.load();
    done.bytes_scanned = ctx.bytes_scanned.load();
    done.top_level_total = ctx.top_level_total;
    done.top_level_done = ctx.top_level_total;
    try {
        sink.emit("scan-progress", done.to_json());
    } catch (...) {
    }

    std::uint64_t blocked;
    {
        std::lock_guard lock(ctx.blocked_mu);
        blocked = blocked_time_ms(ctx.blocked);
    }

    rootnode.created = 0;
    rootnode.modified = 0;
    struct statx sx;
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) == 0) {
        if (sx.stx_mask & STATX_BTIME) rootnode.created = detail::encode_time(sx.stx_btime.tv_sec);
        if (sx.stx_mask & STATX_MTIME) rootnode.modified = detail::encode_time(sx.stx_mtime.tv_sec);
    }

    auto data = std::make_unique<DirectoryData>();
    data->children = std::move(children);
    accumulate_summary(data->children, *data);
    data->dir_count = counted.dir_count;
    data->file_count = counted.file_count;
    keep_unlisted_counts(*data);
    rootnode.size = total;
    rootnode.disk_size = disk_total;
    rootnode.data = std::move(data);
    rootnode.file_type = FileType::Folder;
    rootnode.set_kind(NodeKind::Folder);

    // The reply needs only the root and one level, so it is built before the tree is handed to the state
    // (moved, not copied: the state is the only owner from here on).
    Json resp = Json::object();
    resp["tree"] = to_file_node(rootnode, path);
    resp["blocked_time_ms"] = blocked;

    std::optional<InMemoryNode> old;
    {
        std::lock_guard t(state.tree_mutex);
        old = std::move(state.tree);
        state.tree = std::move(rootnode);
        std::lock_guard r(state.root_path_mutex);
        state.root_path = path;
    }
    return resp;
}

void clear_scan_state(ScanResultState& state) { clear_state(state); }

std::optional<std::vector<std::string>> get_relative_components(std::string_view root, std::string_view path) {
    std::vector<std::string> out;
    if (path == root) return out;
    std::string prefix(root);
    if (prefix.empty() || prefix.back() != '/') prefix.push_back('/');
    if (path.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::string_view rest = path.substr(prefix.size());
    while (!rest.empty()) {
        auto slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        if (!part.empty()) out.emplace_back(part);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return out;
}

std::string read_root_path(ScanResultState& state) {
    std::lock_guard r(state.root_path_mutex);
    return state.root_path;
}

std::optional<std::vector<std::string>> components_below_root(std::string_view root, std::string_view text_path) {
    if (auto comps = get_relative_components(root, text_path)) return comps;
    if (is_valid_utf8(root)) return std::nullopt;
    return get_relative_components(lossy_utf8(root), text_path);
}

namespace {
// The child `name` leads to: by bytes the first so spelt; by text the first so spelt, else the first whose
// bytes read so. `dirs_only` while descending.
template <class Node>
Node* child_named(Node& parent, const std::string& name, NameMatch match, bool dirs_only) {
    Node* read_so = nullptr;
    for (auto& c : parent.data->children) {
        if (dirs_only && !c.is_dir()) continue;
        if (c.name == name) return &c;
        if (match == NameMatch::Text && !read_so && reads_as(c.name.view(), name)) read_so = &c;
    }
    return read_so;
}

bool named_by(const InMemoryNode& c, const std::string& name, NameMatch match) {
    return match == NameMatch::Bytes ? c.name == name : reads_as(c.name.view(), name);
}
}  // namespace

const InMemoryNode* find_node_by_components(const InMemoryNode& node, const std::vector<std::string>& names,
                                            NameMatch match, std::string* raw_path) {
    const InMemoryNode* cur = &node;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!cur->data) return nullptr;
        cur = child_named(*cur, names[i], match, i + 1 < names.size());
        if (!cur) return nullptr;
        if (raw_path) *raw_path = join_path(*raw_path, cur->name.view());
    }
    return cur;
}

bool remove_by_components(InMemoryNode& node, const std::vector<std::string>& names, NameMatch match,
                          std::vector<std::string>* gone) {
    if (names.empty()) return false;
    // The directories on the way, so they can be recomputed from the bottom up without recursion.
    std::vector<InMemoryNode*> way{&node};
    std::string below;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        InMemoryNode* cur = way.back();
        if (!cur->data) return false;
        InMemoryNode* next = child_named(*cur, names[i], match, true);
        if (!next) return false;
        way.push_back(next);
        below += std::string(next->name.view()) + "/";
    }
    InMemoryNode* parent = way.back();
    if (!parent->data) return false;
    auto& kids = parent->data->children;
    auto before = kids.size();
    std::erase_if(kids, [&](const InMemoryNode& c) {
        if (!named_by(c, names.back(), match)) return false;
        if (gone) gone->push_back(below + std::string(c.name.view()));
        return true;
    });
    if (kids.size() == before) return false;
    for (auto it = way.rbegin(); it != way.rend(); ++it) recalculate_node(**it);
    return true;
}

std::vector<std::string> tree_paths_reading_as(const InMemoryNode& tree, std::string_view root, std::string_view text) {
    auto comps = components_below_root(root, text);
    if (!comps) return {};
    // Every node the names so far read as, with its path; a level with several keeps them all.
    std::vector<std::pair<const InMemoryNode*, std::string>> here{{&tree, std::string(root)}}, next;
    for (std::size_t i = 0; i < comps->size() && !here.empty(); ++i) {
        next.clear();
        const bool last = i + 1 == comps->size();
        for (const auto& [node, path] : here) {
            if (!node->data) continue;
            for (const auto& c : node->data->children)
                if ((last || c.is_dir()) && reads_as(c.name.view(), (*comps)[i]))
                    next.emplace_back(&c, join_path(path, c.name.view()));
        }
        here.swap(next);
    }
    std::vector<std::string> out;
    for (auto& [node, path] : here) out.push_back(std::move(path));
    return out;
}

void remove_paths_locked(ScanResultState& state, const std::vector<std::string>& paths) {
    const std::string root = read_root_path(state);
    if (!state.tree) return;
    std::vector<std::string> gone;
    for (const auto& p : paths)
        if (auto comps = components_below_root(root, p)) {
            std::vector<std::string> below;
            remove_by_components(*state.tree, *comps, NameMatch::Text, &below);
            for (const auto& b : below) gone.push_back(join_path(root, b));
        }
    std::lock_guard s(state.saved_mutex);
    state.removed.insert(state.removed.end(), gone.begin(), gone.end());
}

Expected<Json> get_directory_children(ScanResultState& state, const std::string& path,
                                      const std::optional<std::string>& path_bytes) {
    // The root path is read under the tree's lock: read apart, a scan ending in between would pair the
    // new tree with the old root.
    std::lock_guard t(state.tree_mutex);
    const std::string root = read_root_path(state);
    if (!state.tree) return Expected<Json>::failure(ErrorCode::NotInScan, kErrDirNotFound);
    const InMemoryNode* node = nullptr;
    std::string raw = root;
    if (path_bytes) {
        raw = *path_bytes;
        if (auto comps = get_relative_components(root, raw))
            node = find_node_by_components(*state.tree, *comps, NameMatch::Bytes);
    } else if (auto comps = components_below_root(root, path)) {
        node = find_node_by_components(*state.tree, *comps, NameMatch::Text, &raw);
        // A text that lost no bytes is the path itself, spelt as the UI spells it.
        if (is_valid_utf8(root) && path.find(kReplacementChar) == std::string::npos) raw = path;
    }
    if (!node) return Expected<Json>::failure(ErrorCode::NotInScan, kErrDirNotFound);
    return children_to_file_nodes(*node, raw);
}

}  // namespace kelvara
