#include "walker.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <memory>

#include "classify.h"
#include "dir_job.h"
#include "fs_kinds.h"
#include "interchange/walk_export.h"
#include "progress_throttle.h"
#include "task_runner.h"
#include "walker_internal.h"

namespace kelvara {

using detail::DirJob;
using detail::elapsed_ms;
using detail::Listing;
using detail::maybe_emit_progress;
using detail::open_dir;
using detail::release_fd;
using detail::TaskRunner;
using interchange::Mark;

namespace {
const ScanOptions kPlainScan{};
}  // namespace

ScanContext::ScanContext(EventSink& s, std::uint64_t total, Clock::time_point (*now)())
    : clock(now), last_emit(now()), top_level_total(total), scan_start(now()), sink(s), options(&kPlainScan) {}

namespace {

// A thread keeps its listing's memory between directories unless one huge directory inflated it.
constexpr std::size_t kKeptListingBytes = 1 << 20;

// A folder shown without its contents: met before, not entered, or not listed. `kind` says which.
InMemoryNode empty_folder(std::string_view name, NodeKind kind = NodeKind::Folder) {
    InMemoryNode n;
    n.name = ShortName(name);
    n.data = std::make_unique<DirectoryData>();
    n.file_type = FileType::Folder;
    n.set_kind(kind);
    return n;
}

// A folder the walk chose not to enter or could not list; like every folder shown without its contents,
// it carries no dates.
InMemoryNode marked_folder(std::string_view name, const EntryMeta&, NodeKind kind) { return empty_folder(name, kind); }

InMemoryNode unreadable_entry(std::string_view name) {
    InMemoryNode n;
    n.name = ShortName(name);
    n.set_kind(NodeKind::Unreadable);
    return n;
}

InMemoryNode file_node(std::string_view raw, const EntryMeta& meta, ScanContext& ctx) {
    InMemoryNode node;
    node.size = meta.size;
    node.disk_size = meta.disk;
    // A file with several names takes its blocks once: the first name the walk meets carries them.
    if (meta.nlink > 1) {
        node.set_hard_linked(true);
        if (!ctx.linked_files.insert(meta.dev, meta.ino)) node.disk_size = 0;
    }
    node.file_type = classify_type(raw);
    node.name = ShortName(raw);
    node.created = meta.created;
    node.modified = meta.modified;
    return node;
}

// The path of `name` below the scanned folder, for patterns that hold a "/". The walk's top holds a whole
// path (the scanned folder itself at depth 0, or a first-level entry when a caller walks one alone).
std::string relative_path(const DirJob* dir, std::string_view name) {
    std::vector<std::string_view> parts{name};
    for (; dir != nullptr && dir->depth > 0; dir = dir->parent) {
        std::string_view raw = dir->raw;
        if (dir->parent == nullptr) last_component(dir->raw, raw);
        parts.push_back(raw);
    }
    std::string out;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (!out.empty()) out.push_back('/');
        out.append(*it);
    }
    return out;
}

bool excluded(const ScanContext& ctx, const DirJob* dir, const char* raw, bool is_dir) {
    const Exclusions& ex = ctx.options->exclusions;
    if (ex.empty()) return false;
    std::string rel = ex.needs_path() ? relative_path(dir, raw) : std::string();
    return ex.matches(raw, rel.c_str(), is_dir);
}

// Whether a folder found on `dev` is walked, shown as another file system, or decided once it is open.
enum class Crossing { Same, Enter, NotEntered };
Crossing crossing(const ScanContext& ctx, std::uint64_t parent_dev, std::uint64_t dev) {
    if (ctx.options->one_file_system && ctx.root_dev_known && dev != ctx.root_dev) return Crossing::NotEntered;
    return dev != parent_dev ? Crossing::Enter : Crossing::Same;
}

class Walk {
public:
    explicit Walk(ScanContext& ctx) : ctx_(ctx) {}

    // Lend: the caller keeps `fd` open until the walk ends. Give: the walk closes it when its subdirectories
    // are open (at once when there are none, or when the walk holds too many descriptors).
    enum class FdMode { Lend, Give };
    // Fills `dir.children` from a listing of `dir` (open as `fd`) and starts its subdirectories;
    // `dir.pending` must hold one count for the caller, which calls finish(dir) after. `counted` is what
    // the listing itself adds to the files scanned (1 below the scanned folder, 0 for the folder itself).
    void expand(DirJob& dir, const Listing& listing, int fd, FdMode mode, std::uint64_t counted);
    void run(DirJob* job) {
        tasks_.run([this, job] { process(job); });
    }
    void wait() { tasks_.wait(); }
    void finish(DirJob* job);

private:
    void process(DirJob* job);
    bool enters_file_system(DirJob& job, int fd);
    // A folder of an export written without its contents.
    void export_closed(const DirJob& job, Mark mark) {
        if (ctx_.options->export_to && job.parent && job.parent->out)
            ctx_.options->export_to->closed_folder(*job.parent->out, job.raw, job.meta, mark);
    }
    void finalize(DirJob& job);

    ScanContext& ctx_;
    TaskRunner tasks_;
};

void Walk::expand(DirJob& dir, const Listing& listing, int fd, FdMode mode, std::uint64_t counted) {
    const std::size_t n = listing.entries.size();
    dir.children.resize(n);
    interchange::WalkExport* exp = ctx_.options->export_to;
    if (exp && !dir.out && dir.parent && dir.parent->out) dir.out = exp->open(*dir.parent->out, dir.raw, dir.meta);
    interchange::ExportFolder* out = exp ? dir.out.get() : nullptr;
    // Thread-local buffers, each looked up once: in the app's module every such lookup is a call.
    thread_local std::vector<DirJob*> subdirs_of_thread;
    std::vector<DirJob*>& subdirs = subdirs_of_thread;
    subdirs.clear();
    // The shared counters are updated once per hundred files rather than per file: two threads adding to
    // the same cache line for every file kept it bouncing between the cores. The directory's own count
    // comes first and its files take the next numbers in listing order, as if counted one by one.
    thread_local std::vector<std::uint32_t> files_of_thread;
    std::vector<std::uint32_t>& files = files_of_thread;  // listing indices, in order
    files.clear();
    std::size_t flushed = 0;
    std::uint64_t bytes = 0;
    auto flush = [&] {
        std::uint64_t k = files.size() - flushed;
        if (k == 0 && counted == 0) return;
        ctx_.bytes_scanned.fetch_add(bytes, std::memory_order_relaxed);
        bytes = 0;
        std::uint64_t first = ctx_.files_scanned.fetch_add(counted + k, std::memory_order_relaxed) + counted;
        counted = 0;
        if (k != 0) {
            std::uint64_t last = first + k - 1;
            std::uint64_t due = last - last % kProgressEvery;  // at most one such number in a hundred
            if (due >= first)
                maybe_emit_progress(ctx_, due, &dir, listing.name(listing.entries[files[flushed + (due - first)]]));
        }
        flushed = files.size();
    };
    for (std::size_t i = 0; i < n; ++i) {
        // What has not started when the scan is cancelled is left out (its slot stays empty).
        if (ctx_.stop.requested()) break;
        const auto& e = listing.entries[i];
        std::string_view raw = listing.name(e);
        if (e.meta.unreadable()) {
            dir.children[i] = unreadable_entry(raw);
            ctx_.unreadable.fetch_add(1, std::memory_order_relaxed);
            if (out) exp->entry(*out, raw, e.meta, Mark::Unreadable);
            continue;
        }
        if (excluded(ctx_, &dir, listing.cname(e), e.meta.is_dir())) {
            ctx_.excluded.fetch_add(1, std::memory_order_relaxed);
            if (out) exp->entry(*out, raw, e.meta, Mark::Pattern);
            continue;  // the slot keeps its empty name: left out
        }
        if (!e.meta.is_dir()) {
            if (out) {
                exp->entry(*out, raw, e.meta, Mark::None);
                if (e.meta.is_symlink()) continue;  // listed for the export only
            }
            dir.children[i] = file_node(raw, e.meta, ctx_);
            bytes += e.meta.size;
            files.push_back(static_cast<std::uint32_t>(i));
            if (files.size() - flushed == kProgressEvery) flush();
            continue;
        }
        Crossing cross = crossing(ctx_, dir.meta.dev, e.meta.dev);
        if (cross == Crossing::NotEntered) {
            dir.children[i] = marked_folder(raw, e.meta, NodeKind::OtherFileSystem);
            ctx_.not_entered.fetch_add(1, std::memory_order_relaxed);
            if (out) exp->closed_folder(*out, raw, e.meta, Mark::OtherFs);
            continue;
        }
        if (!ctx_.visited.insert(e.meta.dev, e.meta.ino)) {
            dir.children[i] = empty_folder(raw);
            if (out) exp->closed_folder(*out, raw, e.meta, Mark::None);
            continue;
        }
        auto* sub = new DirJob;
        sub->parent = &dir;
        sub->raw = std::string(raw);
        sub->meta = e.meta;
        sub->depth = dir.depth + 1;
        sub->crossing = cross == Crossing::Enter;
        sub->slot = &dir.children[i];
        subdirs.push_back(sub);
    }
    flush();

    dir.pending.fetch_add(static_cast<std::uint32_t>(subdirs.size()), std::memory_order_relaxed);
    bool kept = false;
    {
        std::lock_guard lock(dir.fd_mu);
        dir.fd_users = static_cast<std::uint32_t>(subdirs.size());
        if (mode == FdMode::Lend) {
            // Held by the caller for the whole walk: one use more than the subdirectories ever release.
            dir.fd = fd;
            dir.fd_users += 1;
            kept = true;
        } else if (!subdirs.empty() &&
                   ctx_.open_dirs.fetch_add(1, std::memory_order_relaxed) < detail::dir_fd_budget()) {
            dir.fd = fd;
            dir.fd_counted = true;
            kept = true;
        } else if (!subdirs.empty()) {
            ctx_.open_dirs.fetch_sub(1, std::memory_order_relaxed);
        }
    }
    if (!kept) close(fd);
    // Last first: the pool runs a thread's own newest task first, so the first subdirectory starts next.
    for (auto it = subdirs.rbegin(); it != subdirs.rend(); ++it) run(*it);
}

void Walk::process(DirJob* job) {
    if (ctx_.stop.requested()) {
        job->left_out = true;
        if (job->parent) release_fd(*job->parent, ctx_);
        finish(job);
        return;
    }
    auto t0 = ctx_.clock();
    int fd = open_dir(*job, ctx_);
    // This job no longer needs its parent's descriptor, whether the open worked or not.
    if (job->parent) release_fd(*job->parent, ctx_);
    if (fd < 0) {
        // Not listed (no permission, or a mount gone since its parent was listed): kept and marked.
        *job->slot = marked_folder(job->shown_name(), job->meta, NodeKind::UnreadableFolder);
        ctx_.unreadable.fetch_add(1, std::memory_order_relaxed);
        export_closed(*job, Mark::Unreadable);
        job->slot = nullptr;
        finish(job);
        return;
    }
    if (job->crossing && !enters_file_system(*job, fd)) {
        close(fd);
        job->slot = nullptr;
        finish(job);
        return;
    }
    auto opened = ctx_.clock();
    if (std::uint64_t took = elapsed_ms(t0, opened); took > kSlowOpenMs) {
        std::uint64_t s = t0 < ctx_.scan_start ? 0 : elapsed_ms(ctx_.scan_start, t0);
        std::lock_guard lock(ctx_.blocked_mu);
        ctx_.blocked.emplace_back(s, s + took);
    }
    {
        // One listing per thread, reused: expand() copies out what it keeps and never runs a task inline.
        thread_local Listing listing;
        listing.entries.clear();
        listing.names.clear();
        detail::read_listing(fd, listing, ctx_.options->export_to != nullptr);
        expand(*job, listing, fd, FdMode::Give, 1);
        if (listing.names.capacity() + listing.entries.capacity() * sizeof(Listing::Entry) > kKeptListingBytes)
            listing = Listing{};
    }
    finish(job);
}

// Asked only where the device changes. A kernel pseudo file system is never walked; a whole-disk scan walks
// local disk file systems only and notes their used space for "[System Overhead]".
bool Walk::enters_file_system(DirJob& job, int fd) {
    FsClass cls = classify_fs_of(fd);
    NodeKind shown = NodeKind::Folder;
    if (cls == FsClass::Kernel) shown = NodeKind::KernelFileSystem;
    else if (ctx_.options->local_disks_only && cls != FsClass::LocalDisk) shown = NodeKind::OtherFileSystem;
    if (shown != NodeKind::Folder) {
        *job.slot = marked_folder(job.shown_name(), job.meta, shown);
        ctx_.not_entered.fetch_add(1, std::memory_order_relaxed);
        export_closed(job, shown == NodeKind::KernelFileSystem ? Mark::KernelFs : Mark::OtherFs);
        return false;
    }
    if (ctx_.options->local_disks_only) {
        struct statvfs st {};
        if (fstatvfs(fd, &st) == 0) {
            std::uint64_t used =
                st.f_blocks > st.f_bavail ? (st.f_blocks - st.f_bavail) * std::uint64_t(st.f_frsize) : 0;
            std::lock_guard lock(ctx_.devices_mu);
            auto& seen = ctx_.devices_used;
            if (std::none_of(seen.begin(), seen.end(), [&](const auto& d) { return d.first == job.meta.dev; }))
                seen.emplace_back(job.meta.dev, used);
        }
    }
    return true;
}

void Walk::finish(DirJob* job) {
    while (job != nullptr && job->pending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        DirJob* parent = job->parent;
        if (job->caller_owned) return;
        finalize(*job);
        delete job;
        job = parent;
    }
}

void Walk::finalize(DirJob& job) {
    if (job.out) ctx_.options->export_to->close(std::move(job.out), *job.parent->out);
    if (job.left_out || job.slot == nullptr) return;
    std::vector<InMemoryNode>& children = job.children;
    std::size_t k = 0;
    for (std::size_t i = 0; i < children.size(); ++i)
        if (!children[i].name.view().empty()) {
            if (k != i) children[k] = std::move(children[i]);
            ++k;
        }
    children.resize(k);

    auto data = std::make_unique<DirectoryData>();
    std::uint64_t size = 0, disk = 0;
    for (const auto& c : children) {
        size += c.size;
        disk += c.disk_size;
    }
    accumulate_counts(children, *data);
    sort_and_cap(children, size, disk);
    if (job.depth == 1) ctx_.top_level_done.fetch_add(1, std::memory_order_relaxed);

    // Sums over the children as they now stand; the counts above include trimmed entries.
    DirectoryData sums_only;
    accumulate_summary(children, sums_only);
    data->sums = sums_only.sums;
    data->disk_sums = sums_only.disk_sums;
    data->children = std::move(children);
    keep_unlisted_counts(*data);

    InMemoryNode& node = *job.slot;
    node.size = size;
    node.disk_size = disk;
    node.data = std::move(data);
    node.name = ShortName(job.shown_name());
    node.created = job.meta.created;
    node.modified = job.meta.modified;
    node.file_type = FileType::Folder;
    node.set_kind(NodeKind::Folder);
}

std::vector<InMemoryNode> compact(std::vector<InMemoryNode>& nodes) {
    std::vector<InMemoryNode> out;
    out.reserve(nodes.size());
    for (auto& n : nodes)
        if (!n.name.view().empty()) out.push_back(std::move(n));
    return out;
}

}  // namespace

namespace detail {

std::vector<InMemoryNode> walk_listing(int dirfd, std::string_view dir_path, const Listing& listing, ScanContext& ctx) {
    DirJob top;
    top.raw = std::string(dir_path);
    top.depth = 0;
    top.meta.dev = ctx.root_dev;
    Walk walk(ctx);
    // The caller keeps `dirfd` open until the walk returns, so it is lent, never closed here.
    top.caller_owned = true;
    interchange::WalkExport* exp = ctx.options->export_to;
    if (exp) top.out = exp->open_root(ctx.root_dev);
    walk.expand(top, listing, dirfd, Walk::FdMode::Lend, 0);
    walk.finish(&top);
    walk.wait();
    if (exp && !ctx.stop.requested()) exp->close_root(std::move(top.out));
    {
        std::lock_guard lock(top.fd_mu);
        top.fd = -1;
    }
    if (ctx.stop.requested()) return {};
    return compact(top.children);
}

}  // namespace detail

std::optional<InMemoryNode> scan_path(std::string_view path, const EntryMeta* meta, std::uint32_t depth,
                                      ScanContext& ctx) {
    if (ctx.stop.requested()) return std::nullopt;
    std::string cpath(path);
    EntryMeta m;
    if (meta) {
        m = *meta;
    } else if (auto got = read_meta(AT_FDCWD, cpath.c_str())) {
        m = *got;
    } else {
        return std::nullopt;
    }
    const std::string_view raw = raw_node_name(path);
    if (!m.is_dir()) {
        ctx.bytes_scanned.fetch_add(m.size, std::memory_order_relaxed);
        // The walk's top is a file: its event shows the whole path.
        maybe_emit_progress(ctx, ctx.files_scanned.fetch_add(1, std::memory_order_relaxed), nullptr, path);
        return file_node(raw, m, ctx);
    }
    // Walked alone, the entry's own folder is the device it is compared with unless the caller set one.
    if (!ctx.root_dev_known) {
        ctx.root_dev = m.dev;
        ctx.root_dev_known = true;
    }
    Crossing cross = crossing(ctx, ctx.root_dev, m.dev);
    if (cross == Crossing::NotEntered) {
        ctx.not_entered.fetch_add(1, std::memory_order_relaxed);
        return marked_folder(raw, m, NodeKind::OtherFileSystem);
    }
    if (!ctx.visited.insert(m.dev, m.ino)) return empty_folder(raw);

    InMemoryNode result;
    auto* job = new DirJob;
    job->raw = cpath;
    job->name = std::string(raw);
    job->meta = m;
    job->depth = depth;
    job->crossing = cross == Crossing::Enter;
    job->slot = &result;
    Walk walk(ctx);
    walk.run(job);
    walk.wait();
    if (result.name.view().empty()) return std::nullopt;
    return result;
}

}  // namespace kelvara
