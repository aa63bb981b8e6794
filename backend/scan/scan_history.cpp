/*
 * Keeps finished scans as files in one folder whose names carry the time, root hash and total, so
 * listing and pruning work from names and file status alone. The small take helpers consume a name
 * from the front, and the kept-name and working-name checks built on them decide which files may
 * be listed or deleted. Path builders produce those same shapes, so a change to one side must be
 * matched on the other. Only listing for one root opens files, reading just far enough to get the
 * root entry. Nothing is cached: each call scans the folder anew.
 */
#include "scan_history.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

#include "interchange/ncdu_json.h"

namespace kelvara {

namespace {

constexpr std::string_view kKeptPrefix = "scan-";
constexpr std::string_view kUnsavedPrefix = "unsaved-";
constexpr std::string_view kSuffix = ".json.zst";
constexpr std::string_view kPending = ".pending";
constexpr std::string_view kPartial = ".partial-";  // the export writer's temporary name
constexpr std::size_t kPartialTail = 6;             // mkstemp's XXXXXX
constexpr std::time_t kStaleSeconds = 24 * 60 * 60;

// Reads one decimal number at the front of `s`; nothing when there is none or it overflows.
std::optional<std::uint64_t> take_number(std::string_view& s) {
    std::size_t n = 0;
    std::uint64_t v = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') {
        // Nineteen digits always fit in 64 bits (9999999999999999999 is below 2^64), so a
        // twentieth digit is refused before the multiplication could wrap. On refusal `s` is left
        // as it was.
        if (n == 19) return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(s[n] - '0');
        ++n;
    }
    if (n == 0) return std::nullopt;
    s.remove_prefix(n);
    return v;
}

bool take(std::string_view& s, std::string_view what) {
    if (!s.starts_with(what)) return false;
    s.remove_prefix(what.size());
    return true;
}

// Accepts lowercase hex only, the form hex16 prints. `key` may be null when the caller only checks
// the shape.
bool take_key(std::string_view& s, std::string* key) {
    if (s.size() < 16) return false;
    for (std::size_t i = 0; i < 16; ++i)
        if (!((s[i] >= '0' && s[i] <= '9') || (s[i] >= 'a' && s[i] <= 'f'))) return false;
    if (key) *key = std::string(s.substr(0, 16));
    s.remove_prefix(16);
    return true;
}

// The writer's temporary name for `s`: the rest is ".partial-" and six characters.
bool partial_tail(std::string_view s) {
    // Empty means the writer's final name; otherwise the length must match exactly, so ".partial-"
    // with five or seven characters after it is not ours.
    return s.empty() || (s.size() == kPartial.size() + kPartialTail && s.starts_with(kPartial));
}

// Names we make while a scan runs, whether it ever finished or not.
bool is_working_name(std::string_view s) {
    if (take(s, kKeptPrefix))
        return take_number(s) && take(s, "-") && take_key(s, nullptr) && take(s, kPending) && take(s, kSuffix) &&
               partial_tail(s);
    if (take(s, kUnsavedPrefix))
        return take_number(s) && take(s, "-") && take_number(s) && take(s, kSuffix) && partial_tail(s);
    return false;
}

std::string hex16(std::uint64_t v) {
    // Sixteen digits and the terminating zero; the zero padding keeps the key at the fixed length
    // take_key expects.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

// Each regular file of the folder whose name `want` accepts; symbolic links and folders are never ours.
template <class F>
void each_file(const std::string& dir, F&& fn) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        std::string_view name = e->d_name;
        struct stat st {};
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        fn(name, st);
    }
    closedir(d);
}

// Stops the read at the root entry, whose name is all it wants.
class RootReader : public interchange::ExportVisitor {
public:
    // Stays empty when the read ends before a root entry, which read_export_root passes on as
    // nothing.
    std::optional<std::string> root;
    std::string enter_dir(const interchange::ExportEntry& e) override {
        root = std::string(e.name);
        return "stop";
    }
    std::string file(const interchange::ExportEntry&) override { return "stop"; }
    std::string leave_dir() override { return "stop"; }
};

}  // namespace

std::vector<std::size_t> scans_to_prune(const std::vector<KeptScan>& scans, const HistoryLimits& limits) {
    // Sorts indexes rather than scans, so the results still point into the caller's vector.
    std::vector<std::size_t> order(scans.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Newest first; the file name breaks ties so the rule never depends on the listing's order.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (scans[a].taken_at != scans[b].taken_at) return scans[a].taken_at > scans[b].taken_at;
        return scans[a].file > scans[b].file;
    });
    std::vector<std::size_t> out;
    std::map<std::string, std::size_t> per_root;
    std::uint64_t bytes = 0;
    bool full = false;
    for (std::size_t i : order) {
        const KeptScan& s = scans[i];
        // Counted by hash alone, as the root is not read here. A scan dropped by this rule adds
        // nothing to `bytes`.
        if (++per_root[s.key] > limits.per_root) {
            out.push_back(i);
            continue;
        }
        // Once one does not fit, every older one goes too: the oldest are removed first.
        if (full || s.bytes > limits.max_bytes - bytes) {
            full = true;
            out.push_back(i);
            continue;
        }
        bytes += s.bytes;
    }
    return out;
}

// The hash is part of names on disk: with another function, list would no longer find scans
// already kept. It covers the exact bytes, so "/a" and "/a/" have different keys.
std::string root_key(std::string_view root) { return hex16(XXH3_64bits(root.data(), root.size())); }

std::optional<KeptScan> parse_kept_name(std::string_view name) {
    KeptScan k;
    std::string_view s = name;
    if (!take(s, kKeptPrefix)) return std::nullopt;
    auto taken = take_number(s);
    // A pending name stops here, because ".pending" follows its key instead of "-"; unfinished
    // scans are thus never listed or counted against the limits.
    if (!taken || !take(s, "-") || !take_key(s, &k.key) || !take(s, "-")) return std::nullopt;
    auto total = take_number(s);
    if (!total || s != kSuffix) return std::nullopt;
    k.taken_at = *taken;
    k.total = *total;
    return k;
}

ScanHistory ScanHistory::from_environment() {
    std::string base;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && x[0] == '/') base = x;
    else if (const char* h = std::getenv("HOME"); h && *h) base = std::string(h) + "/.local/share";
    else base = "/tmp";
    return ScanHistory(base + "/kelvara/scans");
}

std::optional<std::string> ScanHistory::ensure_dir() const {
    // Starts at 1 to skip the leading slash: "/a/b" makes "/a" at 2 and "/a/b" at 4, the end of
    // the string.
    for (std::size_t at = 1; at <= dir_.size(); ++at) {
        if (at != dir_.size() && dir_[at] != '/') continue;
        std::string part = dir_.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return std::string(std::strerror(errno));
    }
    struct stat st {};
    // mkdir also gives EEXIST for a plain file, so this confirms a folder is there; stat follows a
    // symbolic link to one.
    if (stat(dir_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string(std::strerror(ENOTDIR));
    return std::nullopt;
}

std::string ScanHistory::pending_file(std::uint64_t taken_at, std::string_view root) const {
    return dir_ + "/" + std::string(kKeptPrefix) + std::to_string(taken_at) + "-" + root_key(root) +
           std::string(kPending) + std::string(kSuffix);
}

std::string ScanHistory::kept_file(std::uint64_t taken_at, std::string_view root, std::uint64_t total) const {
    return dir_ + "/" + std::string(kKeptPrefix) + std::to_string(taken_at) + "-" + root_key(root) + "-" +
           std::to_string(total) + std::string(kSuffix);
}

std::string ScanHistory::unsaved_file(std::uint64_t taken_at) const {
    // The process id keeps two running instances from choosing the same name at the same moment.
    return dir_ + "/" + std::string(kUnsavedPrefix) + std::to_string(getpid()) + "-" + std::to_string(taken_at) +
           std::string(kSuffix);
}

std::vector<KeptScan> ScanHistory::list_all() const {
    std::vector<KeptScan> out;
    each_file(dir_, [&](std::string_view name, const struct stat& st) {
        if (auto k = parse_kept_name(name)) {
            k->file = dir_ + "/" + std::string(name);
            k->bytes = static_cast<std::uint64_t>(st.st_size);
            out.push_back(std::move(*k));
        }
    });
    std::sort(out.begin(), out.end(), [](const KeptScan& a, const KeptScan& b) {
        return a.taken_at != b.taken_at ? a.taken_at > b.taken_at : a.file > b.file;
    });
    return out;
}

std::vector<KeptScan> ScanHistory::list(const std::string& root) const {
    const std::string key = root_key(root);
    std::vector<KeptScan> out;
    for (auto& k : list_all()) {
        if (k.key != key) continue;
        auto found = read_export_root(k.file);
        // Two paths can share a hash, so the path inside the file decides. A file whose root
        // cannot be read is left out here but still counts in prune.
        if (!found || *found != root) continue;
        k.root = std::move(*found);
        out.push_back(std::move(k));
    }
    return out;
}

void ScanHistory::prune() const {
    auto all = list_all();
    for (std::size_t i : scans_to_prune(all, limits_)) unlink(all[i].file.c_str());
    // What a scan that never ended left behind (the app was killed): a running scan's file changes all the
    // time, so one untouched for a day belongs to none.
    const std::time_t stale = std::time(nullptr) - kStaleSeconds;
    // Names are gathered first and unlinked after the walk, so the folder does not change under
    // readdir.
    std::vector<std::string> left;
    each_file(dir_, [&](std::string_view name, const struct stat& st) {
        if (is_working_name(name) && st.st_mtime < stale) left.push_back(dir_ + "/" + std::string(name));
    });
    for (const auto& f : left) unlink(f.c_str());
}

std::size_t ScanHistory::clear() const {
    std::vector<std::string> ours;
    each_file(dir_, [&](std::string_view name, const struct stat&) {
        // Unlike prune, this has no age test, so the file of a scan still running is removed too.
        if (parse_kept_name(name) || is_working_name(name)) ours.push_back(dir_ + "/" + std::string(name));
    });
    std::size_t removed = 0;
    for (const auto& f : ours) removed += unlink(f.c_str()) == 0 ? 1 : 0;
    return removed;
}

std::optional<std::string> read_export_root(const std::string& file) {
    auto src = interchange::open_export_source(file);
    if (!src) return std::nullopt;
    RootReader r;
    (void)interchange::read_export(*src.value(), r);
    return r.root;
}

}  // namespace kelvara
