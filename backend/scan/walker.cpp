#include "walker.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <memory>

#include "classify.h"
#include "dir_job.h"
#include "progress_throttle.h"
#include "task_runner.h"
#include "walker_internal.h"

namespace kelvara {

using detail::DirJob;
using detail::Listing;
using detail::TaskRunner;
using detail::acquire_fd;
using detail::elapsed_ms;
using detail::maybe_emit_progress;
using detail::open_dir;
using detail::release_fd;

ScanContext::ScanContext(EventSink& s, std::uint64_t total, Clock::time_point (*now)())
    : clock(now), last_emit(now()), top_level_total(total), scan_start(now()), sink(s) {}

namespace {

constexpr std::string_view kSkippedNames[] = {"proc", "dev", "sys", "Volumes", "Network", "CloudStorage"};
// A thread keeps its listing's memory between directories unless one huge directory inflated it.
constexpr std::size_t kKeptListingBytes = 1 << 20;

InMemoryNode empty_folder(std::string_view name) {
    InMemoryNode n;
    n.name = ShortName(name);
    n.data = std::make_unique<DirectoryData>();
    n.file_type = FileType::Folder;
    n.is_dir = true;
    return n;
}

bool is_skipped(std::string_view name, std::uint32_t depth) {
    return depth != 0 && std::find(std::begin(kSkippedNames), std::end(kSkippedNames), name) != std::end(kSkippedNames);
}

InMemoryNode file_node(std::string_view raw, std::string_view name, const EntryMeta& meta) {
    InMemoryNode node;
    node.size = meta.size;
    node.file_type = classify_type(raw);
    node.name = ShortName(name);
    node.created = meta.created;
    node.modified = meta.modified;
    return node;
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
    void finalize(DirJob& job);

    ScanContext& ctx_;
    TaskRunner tasks_;
};

void Walk::expand(DirJob& dir, const Listing& listing, int fd, FdMode mode, std::uint64_t counted) {
    const std::size_t n = listing.entries.size();
    dir.children.resize(n);
    thread_local std::vector<DirJob*> subdirs;
    subdirs.clear();
    // The shared counters are updated once per hundred files rather than per file: two threads adding to
    // the same cache line for every file kept it bouncing between the cores. The directory's own count
    // comes first and its files take the next numbers in listing order, as if counted one by one.
    thread_local std::vector<std::uint32_t> files;  // listing indices, in order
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
        if (CANCEL.load(std::memory_order_relaxed)) break;
        const auto& e = listing.entries[i];
        std::string_view raw = listing.name(e);
        // Names are nearly always valid UTF-8 already; only the others need a replaced copy.
        std::string fixed;
        std::string_view name = raw;
        if (!is_valid_utf8(raw)) name = fixed = lossy_utf8(raw);
        if (!e.meta.is_dir()) {
            dir.children[i] = file_node(raw, name, e.meta);
            bytes += e.meta.size;
            files.push_back(static_cast<std::uint32_t>(i));
            if (files.size() - flushed == kProgressEvery) flush();
            continue;
        }
        if (is_skipped(name, dir.depth + 1) || !ctx_.visited.insert(e.meta.dev, e.meta.ino)) {
            dir.children[i] = empty_folder(name);
            continue;
        }
        auto* sub = new DirJob;
        sub->parent = &dir;
        sub->raw = std::string(raw);
        if (name.data() != raw.data()) sub->name = std::string(name);
        sub->meta = e.meta;
        sub->depth = dir.depth + 1;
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
    if (CANCEL.load(std::memory_order_relaxed)) {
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
        *job->slot = empty_folder(job->shown_name());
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
        detail::read_listing(fd, listing);
        expand(*job, listing, fd, FdMode::Give, 1);
        if (listing.names.capacity() + listing.entries.capacity() * sizeof(Listing::Entry) > kKeptListingBytes)
            listing = Listing{};
    }
    finish(job);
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
    std::uint64_t size = 0;
    for (const auto& c : children) size += c.size;
    accumulate_counts(children, *data);
    sort_and_cap(children, size);
    if (job.depth == 1) ctx_.top_level_done.fetch_add(1, std::memory_order_relaxed);

    // Sums over the children as they now stand; the counts above include trimmed entries.
    DirectoryData sums_only;
    accumulate_summary(children, sums_only);
    data->sums = sums_only.sums;
    data->children = std::move(children);

    InMemoryNode& node = *job.slot;
    node.size = size;
    node.data = std::move(data);
    node.name = ShortName(job.shown_name());
    node.created = job.meta.created;
    node.modified = job.meta.modified;
    node.file_type = FileType::Folder;
    node.is_dir = true;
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

std::vector<InMemoryNode> walk_listing(int dirfd, std::string_view dir_path, const Listing& listing,
                                       ScanContext& ctx) {
    DirJob top;
    top.raw = std::string(dir_path);
    top.depth = 0;
    Walk walk(ctx);
    // The caller keeps `dirfd` open until the walk returns, so it is lent, never closed here.
    top.caller_owned = true;
    walk.expand(top, listing, dirfd, Walk::FdMode::Lend, 0);
    walk.finish(&top);
    walk.wait();
    {
        std::lock_guard lock(top.fd_mu);
        top.fd = -1;
    }
    if (CANCEL.load(std::memory_order_relaxed)) return {};
    return compact(top.children);
}

}  // namespace detail

std::optional<InMemoryNode> scan_path(std::string_view path, const EntryMeta* meta, std::uint32_t depth,
                                      ScanContext& ctx) {
    if (CANCEL.load(std::memory_order_relaxed)) return std::nullopt;
    std::string cpath(path);
    EntryMeta m;
    if (meta) {
        m = *meta;
    } else if (auto got = read_meta(AT_FDCWD, cpath.c_str())) {
        m = *got;
    } else {
        return std::nullopt;
    }
    std::string_view raw;
    if (!last_component(path, raw)) raw = path;
    std::string name = lossy_utf8(raw);
    if (!m.is_dir()) {
        ctx.bytes_scanned.fetch_add(m.size, std::memory_order_relaxed);
        // The walk's top is a file: its event shows the whole path.
        maybe_emit_progress(ctx, ctx.files_scanned.fetch_add(1, std::memory_order_relaxed), nullptr, path);
        return file_node(raw, name, m);
    }
    if (is_skipped(name, depth) || !ctx.visited.insert(m.dev, m.ino)) return empty_folder(name);

    InMemoryNode result;
    auto* job = new DirJob;
    job->raw = cpath;
    job->name = name;
    job->meta = m;
    job->depth = depth;
    job->slot = &result;
    Walk walk(ctx);
    walk.run(job);
    walk.wait();
    if (result.name.view().empty()) return std::nullopt;
    return result;
}

}  // namespace kelvara
