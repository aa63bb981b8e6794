#include "duplicates.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "parallel.h"
#include "session.h"
#include "walker_internal.h"

namespace kelvara {

namespace {

std::atomic<std::uint64_t> g_stop_epoch{0};

constexpr std::string_view kExcludedDirs[] = {"dev",     "sys",     "proc",         "target",      "Library",
                                              "Volumes", "Network", "node_modules", "CloudStorage"};
constexpr std::size_t kFirstBlock = 4096;
// Whole files are compared in chunks this large: few system calls, and still one pair of buffers for each
// thread comparing.
constexpr std::size_t kCompareChunk = 512 * 1024;

// One search's comparison buffers: a size group takes a pair and gives it back, so there are never more
// pairs than threads comparing at once, and they are freed when the search ends. Kept by each pool thread
// for its life instead, they left the app a MiB larger for every thread that had ever compared two files.
class CompareBuffers {
public:
    // A pair for one size group, taken when first needed and given back when the lease ends.
    class Lease {
    public:
        explicit Lease(CompareBuffers& pool) : pool_(pool) {}
        ~Lease() {
            if (!buf_) return;
            std::lock_guard lock(pool_.mutex_);
            pool_.spare_.push_back(std::move(buf_));
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        char* get() {
            if (!buf_) buf_ = pool_.take();
            return buf_.get();
        }

    private:
        CompareBuffers& pool_;
        std::unique_ptr<char[]> buf_;
    };

private:
    std::unique_ptr<char[]> take() {
        std::lock_guard lock(mutex_);
        if (spare_.empty()) return std::unique_ptr<char[]>(new char[2 * kCompareChunk]);
        auto buf = std::move(spare_.back());
        spare_.pop_back();
        return buf;
    }

    std::mutex mutex_;
    std::vector<std::unique_ptr<char[]>> spare_;
};

// A file descriptor closed on every way out.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

// Opens a candidate for reading only when it is still a regular file of the expected size: a file replaced
// by a link, a pipe or a file of another length since it was listed is not the file that was listed.
// Non-blocking so that a pipe put in its place cannot hang the search.
int open_candidate(const std::string& path, std::uint64_t size, struct stat* st_out = nullptr) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != size) {
        ::close(fd);
        return -1;
    }
    if (st_out) *st_out = st;
    return fd;
}

// Reads until `len` bytes or the end of the file, so a short read never looks like a different length.
// -1 on a read error.
long read_full(int fd, char* buf, std::size_t len) {
    std::size_t got = 0;
    while (got < len) {
        ssize_t n = ::read(fd, buf + got, len - got);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        got += static_cast<std::size_t>(n);
    }
    return static_cast<long>(got);
}

// `buf` holds 2 * kCompareChunk bytes.
bool same_content(const DuplicateCandidate& a, const DuplicateCandidate& b, std::uint64_t size, char* buf,
                  const SearchStop& stop) {
    Fd fa(open_candidate(a.path, size));
    if (!fa.ok()) return false;
    Fd fb(open_candidate(b.path, size));
    if (!fb.ok()) return false;
    ::posix_fadvise(fa.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    ::posix_fadvise(fb.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    char* ba = buf;
    char* bb = ba + kCompareChunk;
    for (;;) {
        if (stop.requested()) return false;
        long na = read_full(fa.get(), ba, kCompareChunk);
        long nb = read_full(fb.get(), bb, kCompareChunk);
        // A file that grew, shrank or failed while being read is not reported as a copy.
        if (na < 0 || nb < 0 || na != nb) return false;
        if (na == 0) return true;
        if (std::memcmp(ba, bb, static_cast<std::size_t>(na)) != 0) return false;
    }
}

// Stages two and three for one size group (candidates of one size, in candidate order).
std::vector<DuplicateGroup> search_size_group(std::uint64_t size, std::vector<DuplicateCandidate>& members,
                                              CompareBuffers& buffers, const SearchStop& stop) {
    struct Hashed {
        std::uint64_t hash;
        std::size_t index;
    };
    std::vector<Hashed> hashed;
    hashed.reserve(members.size());
    std::vector<std::pair<dev_t, ino_t>> inodes;
    char block[kFirstBlock];
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (stop.requested()) return {};
        struct stat st;
        Fd fd(open_candidate(members[i].path, size, &st));
        if (!fd.ok()) continue;
        // Links to one file free nothing when one of them goes: the first path met stands for the file.
        std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
        if (std::find(inodes.begin(), inodes.end(), id) != inodes.end()) continue;
        inodes.push_back(id);
        long n = read_full(fd.get(), block, sizeof block);
        if (n < 0) continue;
        hashed.push_back({XXH3_64bits(block, static_cast<std::size_t>(n)), i});
    }
    std::stable_sort(hashed.begin(), hashed.end(), [](const Hashed& x, const Hashed& y) { return x.hash < y.hash; });

    std::vector<DuplicateGroup> groups;
    CompareBuffers::Lease buf(buffers);
    for (std::size_t lo = 0; lo < hashed.size();) {
        std::size_t hi = lo + 1;
        while (hi < hashed.size() && hashed[hi].hash == hashed[lo].hash) ++hi;
        if (hi - lo >= 2) {
            std::vector<std::vector<std::size_t>> clusters;
            for (std::size_t k = lo; k < hi; ++k) {
                std::size_t m = hashed[k].index;
                bool placed = false;
                for (auto& c : clusters) {
                    if (same_content(members[c.front()], members[m], size, buf.get(), stop)) {
                        c.push_back(m);
                        placed = true;
                        break;
                    }
                }
                if (stop.requested()) return {};
                if (!placed) clusters.push_back({m});
            }
            for (auto& c : clusters) {
                if (c.size() < 2) continue;
                DuplicateGroup g;
                g.size = size;
                for (std::size_t m : c) g.files.push_back(std::move(members[m]));
                groups.push_back(std::move(g));
            }
        }
        lo = hi;
    }
    return groups;
}

// A file that vanished or changed length while the others were read is dropped, and a group left with
// one file with it.
void drop_changed(std::vector<DuplicateGroup>& groups) {
    for (auto& g : groups) {
        std::erase_if(g.files, [&](const DuplicateCandidate& f) {
            struct stat st;
            return ::lstat(f.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
                   static_cast<std::uint64_t>(st.st_size) != g.size;
        });
    }
    std::erase_if(groups, [](const DuplicateGroup& g) { return g.files.size() < 2; });
}

bool is_excluded_dir(std::string_view name) {
    if (name.empty()) return false;
    if (name.front() == '.') return true;
    return std::find(std::begin(kExcludedDirs), std::end(kExcludedDirs), name) != std::end(kExcludedDirs);
}

void collect_dir(const std::string& path, bool is_start, const SearchStop& stop, std::vector<DuplicateCandidate>& out) {
    if (stop.requested()) return;
    if (!is_start) {
        std::string_view last;
        if (last_component(path, last) && is_valid_utf8(last) && is_excluded_dir(last)) return;
    }
    detail::Listing listing;
    {
        Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
        if (!fd.ok()) return;
        detail::read_listing(fd.get(), listing);
    }
    // Subfolders are walked in parallel; files are taken in place. Results are merged in listing order.
    std::vector<std::size_t> dirs;
    for (std::size_t i = 0; i < listing.entries.size(); ++i)
        if (listing.entries[i].meta.is_dir()) dirs.push_back(i);
    std::vector<std::vector<DuplicateCandidate>> sub(dirs.size());
    auto walk = [&](std::size_t k) {
        collect_dir(join_path(path, listing.name(listing.entries[dirs[k]])), false, stop, sub[k]);
    };
    if (dirs.size() == 1) {
        walk(0);
    } else if (dirs.size() > 1) {
        detail::for_each_index(dirs.size(), walk);
    }
    std::size_t next_dir = 0;
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
        const auto& e = listing.entries[i];
        if (e.meta.is_dir()) {
            auto& part = sub[next_dir++];
            out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
            part = {};
            continue;
        }
        std::string_view name = listing.name(e);
        if (!S_ISREG(e.meta.mode) || e.meta.size < kMinDuplicateSize || name.front() == '.') continue;
        out.push_back({join_path(path, name), e.meta.size, e.meta.modified});
    }
}

void take_files(const InMemoryNode& node, const std::string& path, std::vector<DuplicateCandidate>& out) {
    if (node.data) {
        for (const auto& c : node.data->children) take_files(c, join_path(path, c.name.view()), out);
    } else if (!node.is_dir() && node.size >= kMinDuplicateSize) {
        out.push_back({path, node.size, node.modified});
    }
}

}  // namespace

SearchStop::SearchStop() : epoch_(g_stop_epoch.load(std::memory_order_acquire)) {}

bool SearchStop::requested() const { return g_stop_epoch.load(std::memory_order_relaxed) != epoch_; }

void cancel_duplicate_files() { g_stop_epoch.fetch_add(1, std::memory_order_acq_rel); }

std::vector<DuplicateCandidate> find_all_files(const InMemoryNode& root, std::string_view root_path) {
    // The root's own path is the one it was scanned from, without trailing slashes ("/" stays "/").
    std::string base(root_path);
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::vector<DuplicateCandidate> out;
    take_files(root, base, out);
    return out;
}

std::vector<DuplicateCandidate> collect_files_from_filesystem(const std::string& folder, const SearchStop& stop) {
    std::vector<DuplicateCandidate> out;
    // No name holds a NUL: the system would open the folder before it, and every subfolder joined onto the
    // text would open that same folder again, one level deeper each time, without end.
    if (!names_one_path(folder)) return out;
    collect_dir(folder, true, stop, out);
    return out;
}

std::vector<DuplicateGroup> get_duplicate_files_internal(std::vector<DuplicateCandidate> candidates,
                                                         const SearchStop& stop) {
    std::erase_if(candidates, [](const DuplicateCandidate& c) { return c.size < kMinDuplicateSize; });
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const DuplicateCandidate& a, const DuplicateCandidate& b) { return a.size > b.size; });
    struct SizeGroup {
        std::uint64_t size;
        std::vector<DuplicateCandidate> members;
    };
    std::vector<SizeGroup> by_size;
    for (std::size_t lo = 0; lo < candidates.size();) {
        std::size_t hi = lo + 1;
        while (hi < candidates.size() && candidates[hi].size == candidates[lo].size) ++hi;
        if (hi - lo >= 2) {
            SizeGroup g{candidates[lo].size, {}};
            g.members.assign(std::make_move_iterator(candidates.begin() + static_cast<std::ptrdiff_t>(lo)),
                             std::make_move_iterator(candidates.begin() + static_cast<std::ptrdiff_t>(hi)));
            by_size.push_back(std::move(g));
        }
        lo = hi;
    }
    candidates = {};

    // Size groups are independent: they are read in parallel, and their results kept in size order.
    std::vector<std::vector<DuplicateGroup>> found(by_size.size());
    CompareBuffers buffers;
    auto one = [&](std::size_t i) { found[i] = search_size_group(by_size[i].size, by_size[i].members, buffers, stop); };
    detail::for_each_index(by_size.size(), one);
    if (stop.requested()) return {};

    std::vector<DuplicateGroup> groups;
    for (auto& f : found)
        for (auto& g : f) groups.push_back(std::move(g));
    drop_changed(groups);
    std::stable_sort(groups.begin(), groups.end(),
                     [](const DuplicateGroup& a, const DuplicateGroup& b) { return a.wasted() > b.wasted(); });
    return groups;
}

Json duplicate_groups_to_json(const std::vector<DuplicateGroup>& groups) {
    Json arr = Json::array();
    for (const auto& g : groups) {
        Json files = Json::array();
        for (const auto& f : g.files) {
            std::string_view last;
            Json file;
            file["path"] = lossy_utf8(f.path);
            file["name"] = last_component(f.path, last) ? lossy_utf8(last) : std::string();
            file["size"] = g.size;
            file["modified"] = f.modified;
            add_path_bytes(file, f.path);
            files.push_back(std::move(file));
        }
        Json group;
        group["size"] = g.size;
        group["files"] = std::move(files);
        arr.push_back(std::move(group));
    }
    return arr;
}

Json get_duplicate_files(ScanResultState& state, const std::optional<std::string>& path, std::ostream& log) {
    SearchStop stop;
    std::vector<DuplicateCandidate> candidates;
    if (!path) {
        // The candidates are a snapshot of the stored tree; a scan or a trash request may change it meanwhile.
        std::lock_guard tree_lock(state.tree_mutex);
        if (!state.tree) return Json::array();
        std::string root;
        {
            std::lock_guard root_lock(state.root_path_mutex);
            root = state.root_path;
        }
        candidates = find_all_files(*state.tree, root);
    } else if (path->empty()) {
        return Json::array();
    } else {
        log << "get_duplicate_files: Scanning filesystem target: " << debug_quoted(*path) << '\n';
        candidates = collect_files_from_filesystem(*path, stop);
        log << "get_duplicate_files: Found " << candidates.size() << " files under " << debug_quoted(*path) << '\n';
    }
    return duplicate_groups_to_json(get_duplicate_files_internal(std::move(candidates), stop));
}

}  // namespace kelvara
