#include "walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "classify.h"
#include "parallel.h"
#include "walker_internal.h"

namespace kelvara {

using detail::Listing;
using detail::PathLink;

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

bool EntryMeta::is_dir() const { return S_ISDIR(mode); }
bool EntryMeta::is_symlink() const { return S_ISLNK(mode); }

ScanContext::ScanContext(EventSink& s, std::uint64_t total)
    : last_emit(Clock::now()), top_level_total(total), scan_start(Clock::now()), sink(s) {}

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

std::string build_path(const PathLink* link) {
    if (!link) return {};
    if (!link->parent) return std::string(link->seg);
    return join_path(build_path(link->parent), link->seg);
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
            std::size_t len = std::strlen(nm);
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

void maybe_emit_progress(ScanContext& ctx, std::uint64_t n, const PathLink& self) {
    if (n % kProgressEvery != 0) return;
    auto now = Clock::now();
    std::unique_lock lock(ctx.last_emit_mu, std::try_to_lock);
    if (!lock.owns_lock()) return;
    if (now < ctx.last_emit || elapsed_ms(ctx.last_emit, now) <= kProgressIntervalMs) return;
    ctx.last_emit = now;
    ScanProgress p;
    p.current_path = lossy_utf8(detail::build_path(&self));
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

// One entry whose metadata is known. `parent_fd` + `cname` open it; `self` is its path for events.
std::optional<InMemoryNode> scan_entry(int parent_fd, const char* cname, std::string_view raw_name,
                                       std::string_view name, const PathLink& self, const EntryMeta& meta,
                                       std::uint32_t depth, ScanContext& ctx) {
    if (CANCEL.load(std::memory_order_relaxed)) return std::nullopt;

    if (!meta.is_dir()) {
        InMemoryNode node;
        node.size = meta.size;
        node.file_type = classify_type(raw_name);
        node.name = ShortName(name);
        ctx.bytes_scanned.fetch_add(meta.size, std::memory_order_relaxed);
        std::uint64_t n = ctx.files_scanned.fetch_add(1, std::memory_order_relaxed);
        maybe_emit_progress(ctx, n, self);
        node.created = meta.created;
        node.modified = meta.modified;
        return node;
    }

    if (depth != 0 && std::find(std::begin(kSkippedNames), std::end(kSkippedNames), name) != std::end(kSkippedNames))
        return empty_folder(name);
    if (!ctx.visited.insert(meta.dev, meta.ino)) return empty_folder(name);

    auto t0 = Clock::now();
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    int fd = parent_fd != detail::kParentClosed ? openat(parent_fd, cname, kFlags)
                                                : open(detail::build_path(&self).c_str(), kFlags);
    if (fd < 0) return empty_folder(name);
    auto opened = Clock::now();
    if (std::uint64_t took = elapsed_ms(t0, opened); took > kSlowOpenMs) {
        std::uint64_t s = t0 < ctx.scan_start ? 0 : elapsed_ms(ctx.scan_start, t0);
        std::lock_guard lock(ctx.blocked_mu);
        ctx.blocked.emplace_back(s, s + took);
    }

    Listing listing;
    detail::read_listing(fd, listing);
    ctx.files_scanned.fetch_add(1, std::memory_order_relaxed);

    // Children are opened relative to this directory, so its descriptor stays open while they are
    // walked, one per level of every chain in progress. A directory without subdirectories needs it no
    // longer, and when descriptors run short the subdirectories are opened by full path instead, so a
    // deep tree never runs into the process's limit (which would turn folders into empty ones).
    bool has_subdirs = std::any_of(listing.entries.begin(), listing.entries.end(),
                                   [](const Listing::Entry& e) { return e.meta.is_dir(); });
    bool keep = has_subdirs && ctx.open_dirs.fetch_add(1, std::memory_order_relaxed) < detail::dir_fd_budget();
    if (!keep) {
        if (has_subdirs) ctx.open_dirs.fetch_sub(1, std::memory_order_relaxed);
        close(fd);
        fd = detail::kParentClosed;
    }
    std::vector<InMemoryNode> children = detail::scan_children(fd, self, listing, depth + 1, ctx);
    if (keep) {
        close(fd);
        ctx.open_dirs.fetch_sub(1, std::memory_order_relaxed);
    }
    listing = Listing{};

    auto data = std::make_unique<DirectoryData>();
    std::uint64_t size = 0;
    for (const auto& c : children) {
        size += c.size;
        if (c.is_dir) {
            if (c.data) {
                data->dir_count += c.data->dir_count + 1;
                data->file_count += c.data->file_count;
            }
        } else {
            data->file_count += 1;
        }
    }
    sort_and_cap(children, size);
    if (depth == 1) ctx.top_level_done.fetch_add(1, std::memory_order_relaxed);

    // Sums over the children as they now stand; the counts above include trimmed entries.
    DirectoryData sums_only;
    accumulate_summary(children, sums_only);
    data->sums = sums_only.sums;
    data->children = std::move(children);

    InMemoryNode node;
    node.size = size;
    node.data = std::move(data);
    node.name = ShortName(name);
    node.created = meta.created;
    node.modified = meta.modified;
    node.file_type = FileType::Folder;
    node.is_dir = true;
    return node;
}


}  // namespace

namespace detail {

std::vector<InMemoryNode> scan_children(int dirfd, const PathLink& dir, const Listing& listing, std::uint32_t depth,
                                        ScanContext& ctx) {
    const std::size_t n = listing.entries.size();
    // A slot whose name stays empty was left out (no directory entry has an empty name).
    std::vector<InMemoryNode> out(n);
    auto one = [&](std::size_t i) {
        const auto& e = listing.entries[i];
        std::string_view raw = listing.name(e);
        PathLink self{&dir, raw};
        // Names are nearly always valid UTF-8 already; only the others need a replaced copy.
        std::string fixed;
        std::string_view name = raw;
        if (!is_valid_utf8(raw)) name = fixed = lossy_utf8(raw);
        auto node = scan_entry(dirfd, listing.cname(e), raw, name, self, e.meta, depth, ctx);
        if (node) out[i] = std::move(*node);
    };
    if (n == 1) {
        one(0);
    } else if (n > 1) {
        detail::for_each_index(n, one);
    }
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (!out[i].name.view().empty()) {
            if (k != i) out[k] = std::move(out[i]);
            ++k;
        }
    out.resize(k);
    return out;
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
    PathLink self{nullptr, path};
    std::string name = lossy_utf8(raw);
    return scan_entry(AT_FDCWD, cpath.c_str(), raw, name, self, m, depth, ctx);
}

}  // namespace kelvara
