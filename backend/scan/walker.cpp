#include "walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

#include <tbb/task_group.h>

#if defined(__SANITIZE_THREAD__)
#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>
#endif

#include "classify.h"
#include "walker_internal.h"


namespace kelvara {

using detail::Listing;

bool VisitedDirs::insert(std::uint64_t dev, std::uint64_t ino) {
    Shard& s = shards_[(dev ^ ino) % kShards];
    std::lock_guard lock(s.mu);
    return s.set.insert(dev, ino);
}

// Open addressing with linear probing; (0, 0) marks a free slot and is tracked on the side.
bool VisitedDirs::FlatSet::insert(std::uint64_t dev, std::uint64_t ino) {
    if (dev == 0 && ino == 0) {
        bool fresh = !has_zero;
        has_zero = true;
        return fresh;
    }
    if ((used + 1) * 2 > slots.size()) grow();
    std::size_t mask = slots.size() - 1;
    for (std::size_t i = hash(dev, ino) & mask;; i = (i + 1) & mask) {
        auto& slot = slots[i];
        if (slot.first == 0 && slot.second == 0) {
            slot = {dev, ino};
            ++used;
            return true;
        }
        if (slot.first == dev && slot.second == ino) return false;
    }
}

void VisitedDirs::FlatSet::grow() {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> old(slots.empty() ? 256 : slots.size() * 2);
    old.swap(slots);
    used = 0;
    std::size_t mask = slots.size() - 1;
    for (const auto& p : old) {
        if (p.first == 0 && p.second == 0) continue;
        std::size_t i = hash(p.first, p.second) & mask;
        while (slots[i].first != 0 || slots[i].second != 0) i = (i + 1) & mask;
        slots[i] = p;
        ++used;
    }
}

ScanContext::ScanContext(EventSink& s, std::uint64_t total, Clock::time_point (*now)())
    : clock(now), last_emit(now()), top_level_total(total), scan_start(now()), sink(s) {}

namespace detail {

std::uint64_t dir_fd_budget() {
    static const std::uint64_t budget = [] {
        struct rlimit rl;
        std::uint64_t soft = getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY ? rl.rlim_cur : 1024;
        // Half for the walk; the rest stays for the process (the app has its own files, sockets, pipes).
        return std::max<std::uint64_t>(soft / 2, 16);
    }();
    return budget;
}

std::uint32_t encode_time(std::int64_t secs) {
    return secs < 0 ? 0 : static_cast<std::uint32_t>(static_cast<std::uint64_t>(secs) & 0xffffffffu);
}

namespace {
constexpr unsigned kStatxMask = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_BTIME | STATX_MTIME;

bool meta_from_statx(int dirfd, const char* name, EntryMeta& m) {
    struct statx sx;
    if (statx(dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStatxMask, &sx) != 0) return false;
    m.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    m.ino = sx.stx_ino;
    m.size = sx.stx_size;
    m.mode = sx.stx_mode;
    // A negative time with a fraction is still before 1970.
    m.created = (sx.stx_mask & STATX_BTIME) ? encode_time(sx.stx_btime.tv_sec) : 0;
    m.modified = (sx.stx_mask & STATX_MTIME) ? encode_time(sx.stx_mtime.tv_sec) : 0;
    return true;
}

struct linux_dirent64 {
    std::uint64_t d_ino;
    std::int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

constexpr std::size_t kDentBuf = 64 * 1024;

// A record is padded with NULs to 8 bytes, so the name's end lies in its last 8 bytes: no need to scan the
// whole name for it.
std::size_t name_length(const linux_dirent64* d) {
    constexpr std::size_t head = offsetof(linux_dirent64, d_name);
    std::size_t room = d->d_reclen > head ? d->d_reclen - head : 0;
    std::size_t from = room > 8 ? room - 8 : 0;
    const void* end = std::memchr(d->d_name + from, 0, room - from);
    return end ? static_cast<std::size_t>(static_cast<const char*>(end) - d->d_name) : std::strlen(d->d_name);
}
}  // namespace

void read_listing(int dirfd, Listing& out) {
    // Listing never spawns work, so one buffer per thread is enough.
    thread_local std::unique_ptr<char[]> buf(new char[kDentBuf]);
    for (;;) {
        long n = syscall(SYS_getdents64, dirfd, buf.get(), kDentBuf);
        if (n <= 0) break;  // an error ends the listing with what was read so far
        // One pass to size the arrays, so they grow once per chunk rather than by doubling.
        std::size_t count = 0;
        for (long off = 0; off < n; ++count) off += reinterpret_cast<linux_dirent64*>(buf.get() + off)->d_reclen;
        out.entries.reserve(out.entries.size() + count);
        out.names.reserve(out.names.size() + static_cast<std::size_t>(n));
        for (long off = 0; off < n;) {
            auto* d = reinterpret_cast<linux_dirent64*>(buf.get() + off);
            off += d->d_reclen;
            const char* nm = d->d_name;
            if (nm[0] == '.' && (nm[1] == 0 || (nm[1] == '.' && nm[2] == 0))) continue;
            Listing::Entry e{};
            if (!meta_from_statx(dirfd, nm, e.meta) || e.meta.is_symlink()) continue;
            std::size_t len = name_length(d);
            e.name_off = static_cast<std::uint32_t>(out.names.size());
            e.name_len = static_cast<std::uint32_t>(len);
            out.names.append(nm, len + 1);
            out.entries.push_back(e);
        }
    }
}

}  // namespace detail

std::optional<EntryMeta> read_meta(int dirfd, const char* name) {
    EntryMeta m;
    if (!detail::meta_from_statx(dirfd, name, m)) return std::nullopt;
    return m;
}

namespace {

constexpr std::string_view kSkippedNames[] = {"proc", "dev", "sys", "Volumes", "Network", "CloudStorage"};
constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
// A thread keeps its listing's memory between directories unless one huge directory inflated it.
constexpr std::size_t kKeptListingBytes = 1 << 20;

std::uint64_t elapsed_ms(Clock::time_point from, Clock::time_point to) {
    auto d = std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
    return d < 0 ? 0 : static_cast<std::uint64_t>(d);
}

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

// One directory of a walk. The walk is a set of independent pool tasks, one per directory, that never
// wait for each other: a directory is finished by whichever task finishes its last subdirectory, and the
// finishing climbs towards the top in a loop. Neither the walk nor the tree's depth grows the native stack.
struct DirJob {
    DirJob* parent = nullptr;  // outlives this job: a directory finishes after all of its subdirectories
    std::string raw;           // the name's bytes; the top job holds a whole path
    std::string name;          // the node's name as text, when it differs from `raw`
    EntryMeta meta;
    std::uint32_t depth = 0;
    InMemoryNode* slot = nullptr;  // where the finished node goes; null: the caller collects `children`
    bool left_out = false;         // cancelled: the slot stays empty
    bool caller_owned = false;     // the top of walk_listing: neither finalised nor deleted here

    std::vector<InMemoryNode> children;     // listing order; an empty name marks an entry left out
    std::atomic<std::uint32_t> pending{1};  // unfinished subdirectories, plus one for the task itself

    std::string_view shown_name() const { return name.empty() ? std::string_view(raw) : std::string_view(name); }

    // The descriptor stays open while subdirectories still have to be opened from it (`fd_users`), unless
    // the walk holds too many; then descendants reopen from the nearest ancestor that still has one, name
    // by name, so no path longer than one name is ever passed to the kernel.
    std::mutex fd_mu;
    int fd = -1;
    std::uint32_t fd_users = 0;
    bool fd_counted = false;  // counted in ScanContext::open_dirs
};

int acquire_fd(DirJob& j) {
    std::lock_guard lock(j.fd_mu);
    if (j.fd < 0) return -1;
    ++j.fd_users;
    return j.fd;
}

void release_fd(DirJob& j, ScanContext& ctx) {
    std::lock_guard lock(j.fd_mu);
    if (j.fd_users == 0 || --j.fd_users != 0 || j.fd < 0) return;
    close(j.fd);
    j.fd = -1;
    if (j.fd_counted) ctx.open_dirs.fetch_sub(1, std::memory_order_relaxed);
    j.fd_counted = false;
}

// Opens the job's directory: relative to its parent when the parent's descriptor is still held, else
// from the nearest ancestor that holds one (or, for the walk's top, its path).
int open_dir(DirJob& job, ScanContext& ctx) {
    if (job.parent == nullptr) return open(job.raw.c_str(), kOpenFlags);
    if (int pfd = acquire_fd(*job.parent); pfd >= 0) {
        int fd = openat(pfd, job.raw.c_str(), kOpenFlags);
        release_fd(*job.parent, ctx);
        return fd;
    }
    std::vector<DirJob*> chain{&job};
    DirJob* base = job.parent;
    int base_fd = -1;
    for (; base != nullptr; base = base->parent) {
        if ((base_fd = acquire_fd(*base)) >= 0) break;
        chain.push_back(base);
    }
    int cur = -1;
    auto step = chain.rbegin();
    if (base == nullptr) {
        cur = open((*step)->raw.c_str(), kOpenFlags);  // the walk's top: its own path
        ++step;
    } else {
        cur = openat(base_fd, (*step)->raw.c_str(), kOpenFlags);
        ++step;
        release_fd(*base, ctx);
    }
    for (; cur >= 0 && step != chain.rend(); ++step) {
        int next = openat(cur, (*step)->raw.c_str(), kOpenFlags);
        close(cur);
        cur = next;
    }
    return cur;
}

// The full path of `name` inside `dir`, for progress events only.
std::string path_of(const DirJob* dir, std::string_view name) {
    std::vector<std::string_view> parts{name};
    for (; dir != nullptr; dir = dir->parent) parts.push_back(dir->raw);
    std::string out(parts.back());
    for (auto it = parts.rbegin() + 1; it != parts.rend(); ++it) out = join_path(out, *it);
    return out;
}

void maybe_emit_progress(ScanContext& ctx, std::uint64_t n, const DirJob* dir, std::string_view name) {
    if (n % kProgressEvery != 0) return;
    auto now = ctx.clock();
    std::unique_lock lock(ctx.last_emit_mu, std::try_to_lock);
    if (!lock.owns_lock()) return;
    if (now < ctx.last_emit || elapsed_ms(ctx.last_emit, now) <= kProgressIntervalMs) return;
    ctx.last_emit = now;
    ScanProgress p;
    p.current_path = lossy_utf8(path_of(dir, name));
    p.files_scanned = n;
    p.bytes_scanned = ctx.bytes_scanned.load(std::memory_order_relaxed);
    p.top_level_total = ctx.top_level_total;
    p.top_level_done = ctx.top_level_done.load(std::memory_order_relaxed);
    try {
        ctx.sink.emit("scan-progress", p.to_json());
    } catch (...) {
        // A sink that cannot deliver costs an event, never the scan.
    }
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

#if !defined(__SANITIZE_THREAD__)
using TaskRunner = tbb::task_group;
#else
// ThreadSanitizer build only. Debian's oneTBB is not instrumented, so TSan cannot see the ordering its
// scheduler provides and reports its internals as races. Here the tasks go to a plain queue that the
// waiting thread and two helpers drain, newest first like the pool. Everything the walk itself shares
// (counters, visited set, descriptors, progress and blocked locks, event sink, result slots) is then
// exercised concurrently under TSan's eye.
class TaskRunner {
public:
    void run(std::function<void()> fn) {
        std::lock_guard lock(mu_);
        queue_.push_back(std::move(fn));
        ++outstanding_;
        cv_.notify_one();
    }
    void wait() {
        std::thread a([this] { drain(); }), b([this] { drain(); });
        drain();
        a.join();
        b.join();
    }

private:
    void drain() {
        std::unique_lock lock(mu_);
        for (;;) {
            cv_.wait(lock, [this] { return !queue_.empty() || outstanding_ == 0; });
            if (queue_.empty()) return;
            auto fn = std::move(queue_.back());
            queue_.pop_back();
            lock.unlock();
            fn();
            lock.lock();
            if (--outstanding_ == 0) cv_.notify_all();
        }
    }
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::size_t outstanding_ = 0;
};
#endif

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
