// compare_scan and the lookups of the comparison it keeps.
#include <unistd.h>

#include "interchange/engine_tree.h"
#include "saved_scans.h"
#include "utf8.h"

namespace kelvara {

namespace {

using interchange::Snapshot;

// As many entries as a compare of two exports reads (interchange::read_snapshot).
constexpr std::size_t kMaxEntries = 50'000'000;

// The folder a change's path lies in, spelled as the tree spells it (the root keeps a trailing "/").
std::string parent_of(const std::string& path, const std::string& root) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    if (root.size() == parent.size() + 1 && root.back() == '/' && root.starts_with(parent)) return root;
    return parent;
}

Json entry_json(const interchange::Change& c) {
    Json j = Json::object();
    auto slash = c.path.rfind('/');
    j["name"] = slash == std::string::npos ? c.path : c.path.substr(slash + 1);
    j["path"] = c.path;
    j["is_dir"] = c.is_dir;
    j["old_size"] = c.old_size;
    j["new_size"] = c.new_size;
    j["delta"] = c.delta;
    j["status"] = std::string(interchange::to_str(c.status));
    return j;
}

Expected<Snapshot> read_snapshot_file(const std::string& file, const std::string& name) {
    auto src = interchange::open_export_source(file);
    if (!src) return Expected<Snapshot>::failure(bad_export(name, src.error()));
    auto snap = interchange::read_snapshot(*src.value());
    if (!snap) return Expected<Snapshot>::failure(bad_export(name, snap.error()));
    return snap;
}

std::shared_ptr<CompareView> make_view(interchange::Comparison c, const std::string& root) {
    auto view = std::make_shared<CompareView>();
    view->root = root;
    view->changes = std::move(c.changes);
    for (std::uint32_t i = 0; i < view->changes.size(); ++i) {
        const std::string& p = view->changes[i].path;
        view->by_path.emplace(p, i);
        view->by_parent[parent_of(p, root)].push_back(i);
    }
    return view;
}

std::shared_ptr<const CompareView> kept_compare(ScanResultState& state) {
    std::lock_guard s(state.saved_mutex);
    return state.compare;
}

Expected<Json> no_compare() { return Expected<Json>::failure(ErrorCode::NotInScan, "No comparison is kept"); }

}  // namespace

Expected<Json> compare_shown_scan(ScanResultState& state, const std::optional<std::string>& old,
                                  const ScanHistory& history) {
    // The shown scan's own export and the history it is compared with are in place first.
    wait_for_kept_scans();
    ShownNow now;
    std::optional<Snapshot> trimmed;
    {
        std::lock_guard lock(state.tree_mutex);
        if (!state.tree) return Expected<Json>::failure(ErrorCode::NotInScan, "There is no scan to compare");
        now = read_shown_locked(state);
        // Without its full export the shown tree is all there is: its trimmed folders are compared as such.
        if (!now.shown || !now.shown->keeps_export()) trimmed = interchange::snapshot_of(*state.tree, now.root);
    }
    const auto& [shown, root, removed] = now;

    std::string old_file;
    if (old) {
        old_file = *old;
    } else {
        for (const auto& k : history.list(root)) {
            if (shown && (k.file == shown->file || (shown->taken_at && k.taken_at >= *shown->taken_at))) continue;
            old_file = k.file;
            break;
        }
        if (old_file.empty())
            return Expected<Json>::failure(ErrorCode::NoPreviousScan,
                                           "No earlier scan of " + debug_quoted(root) + " is kept");
    }
    auto fd = open_export_file(old_file);
    if (!fd) return bad_export(old_file, fd.error());
    ShownScan old_held;  // closes the descriptor however this ends
    old_held.hold(fd.value());
    auto old_tree = read_snapshot_file(old_held.source(), old_file);
    if (!old_tree) return Expected<Json>::failure(old_tree);

    Snapshot new_tree;
    if (trimmed) {
        new_tree = std::move(*trimmed);
    } else {
        interchange::SnapshotBuilder builder(new_tree, kMaxEntries, interchange::ExportLimits{}.max_size);
        auto read = read_shown_export(*shown, root, removed, builder);
        if (!read) return bad_export(shown->file, read.error());
        new_tree.meta = read.value();
    }
    // Paths as the tree writes them, whatever the export calls its root.
    new_tree.root_path = root;

    const Snapshot& o = old_tree.value();
    auto c = interchange::compare_snapshots(o, new_tree);
    Json summary = Json::object();
    summary["old"] = saved_scan_info(
        old_file, o.root_path, o.meta && o.meta->timestamp ? std::optional(o.meta->timestamp * 1000) : std::nullopt);
    summary["new"] = saved_scan_info(shown ? shown->file : std::string(), root, shown ? shown->taken_at : std::nullopt);
    summary["old_total"] = c.old_total;
    summary["new_total"] = c.new_total;
    summary["total_delta"] = c.total_delta;
    // The changes' paths are text, and so are the folders the UI asks about.
    auto view = make_view(std::move(c), lossy_utf8(root));
    view->summary = summary;

    std::shared_ptr<const CompareView> replaced;
    {
        std::lock_guard s(state.saved_mutex);
        // A scan or an open that ended meanwhile shows another tree: this comparison is not of it.
        if (state.shown != shown)
            return Expected<Json>::failure(ErrorCode::NotInScan, "The scan changed while it was compared");
        replaced = std::exchange(state.compare, std::move(view));
    }
    return summary;
}

Expected<Json> compare_children(ScanResultState& state, const std::string& path) {
    auto view = kept_compare(state);
    if (!view) return no_compare();
    Json out = Json::array();
    auto it = view->by_parent.find(path);
    if (it == view->by_parent.end()) return out;
    for (std::uint32_t i : it->second) out.push_back(entry_json(view->changes[i]));
    return out;
}

Expected<Json> compare_entry(ScanResultState& state, const std::string& path) {
    auto view = kept_compare(state);
    if (!view) return no_compare();
    auto it = view->by_path.find(path);
    if (it == view->by_path.end()) return Json(nullptr);
    return entry_json(view->changes[it->second]);
}

}  // namespace kelvara
