/*
 * Walks two snapshots in step, keeping a stack of folder pairs that exist on both sides, and
 * records where a size, a kind or a presence differs. In each pair the old children are indexed by
 * name, the new children are looked up in that index, and old children left unmatched are handled
 * last. Where either folder was trimmed, sizes that cannot be paired for certain are summed into
 * one "[Other]" change. The list is sorted once, after the walk, so the order of the stack does
 * not matter.
 */
#include "compare.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "file_tree.h"

namespace kelvara::interchange {

std::string_view to_str(ChangeStatus s) {
    switch (s) {
        case ChangeStatus::Grown:
            return "grown";
        case ChangeStatus::Shrunk:
            return "shrunk";
        case ChangeStatus::New:
            return "new";
        case ChangeStatus::Removed:
            return "removed";
    }
    return "grown";
}

namespace {

constexpr std::string_view kOther = "[Other]";

// Both sides are made signed before subtracting, so a drop comes out negative: 5 then 3 gives -2.
std::int64_t diff(std::uint64_t a, std::uint64_t b) {
    return static_cast<std::int64_t>(b) - static_cast<std::int64_t>(a);
}

void add(Comparison& out, std::string path, std::uint64_t o, std::uint64_t n, bool had_old, bool has_new,
         bool is_dir = false) {
    Change c;
    c.is_dir = is_dir;
    c.path = std::move(path);
    c.old_size = o;
    c.new_size = n;
    c.delta = diff(o, n);
    // Presence is tested before the sign, so a new empty file with delta 0 is still New.
    c.status = !had_old      ? ChangeStatus::New
               : !has_new    ? ChangeStatus::Removed
               : c.delta < 0 ? ChangeStatus::Shrunk
                             : ChangeStatus::Grown;
    out.changes.push_back(std::move(c));
}

struct Pair {
    std::uint32_t o, n;
    std::string path;
};

}  // namespace

Comparison compare_snapshots(const Snapshot& A, const Snapshot& B) {
    Comparison out;
    const auto& ra = A.root();
    const auto& rb = B.root();
    out.old_total = ra.size;
    out.new_total = rb.size;
    out.total_delta = diff(ra.size, rb.size);

    std::vector<Pair> todo{{static_cast<std::uint32_t>(A.nodes.size() - 1),
                            static_cast<std::uint32_t>(B.nodes.size() - 1), lossy_utf8(B.root_path)}};
    // Names are matched as bytes: the engine's tree and an export both hold them as on disk, so two names
    // that only read the same stay two entries.
    std::unordered_map<std::string_view, std::uint32_t> by_name;
    std::vector<bool> matched;
    while (!todo.empty()) {
        Pair p = std::move(todo.back());
        todo.pop_back();
        const auto& da = A.nodes[p.o];
        const auto& db = B.nodes[p.n];
        // When one side lists only its largest entries, what the other side has beyond them is measured
        // against its "[Other]" rather than reported one by one as new or removed.
        std::uint64_t other_a = 0, other_b = 0;
        bool fold = da.capped || db.capped;
        by_name.clear();
        // emplace keeps the first of two equal names; a later one stays unmatched and is handled
        // in the second loop.
        for (std::uint32_t i = 0; i < da.count; ++i) by_name.emplace(A.nodes[da.first + i].name, da.first + i);
        matched.assign(da.count, false);
        for (std::uint32_t j = 0; j < db.count; ++j) {
            const auto& nb = B.nodes[db.first + j];
            if (fold && nb.name == kOther && !nb.is_dir) {
                other_b += nb.size;
                continue;
            }
            auto it = by_name.find(nb.name);
            // An old entry pairs once only; a repeated new name is treated as having no old
            // counterpart.
            if (it != by_name.end() && matched[it->second - da.first]) it = by_name.end();
            std::string path = join_path(p.path, lossy_utf8(nb.name));
            if (it != by_name.end() && !(fold && it->first == kOther)) {
                const auto& na = A.nodes[it->second];
                // Marked before the kinds are compared, so an entry that changed kind is not
                // reported as removed a second time below.
                matched[it->second - da.first] = true;
                if (na.is_dir == nb.is_dir) {
                    if (na.size != nb.size) add(out, path, na.size, nb.size, true, true, na.is_dir);
                    // Folders of equal size are entered too, since changes inside can cancel out,
                    // such as one file growing by 5 and another shrinking by 5.
                    if (na.is_dir) todo.push_back({it->second, db.first + j, std::move(path)});
                    continue;
                }
                add(out, path, na.size, 0, true, false, na.is_dir);
            }
            if (da.capped) other_b += nb.size;
            else add(out, std::move(path), 0, nb.size, false, true, nb.is_dir);
        }
        for (std::uint32_t i = 0; i < da.count; ++i) {
            if (matched[i]) continue;
            const auto& na = A.nodes[da.first + i];
            if (fold && na.name == kOther && !na.is_dir) {
                other_a += na.size;
                continue;
            }
            if (db.capped) other_a += na.size;
            else add(out, join_path(p.path, lossy_utf8(na.name)), na.size, 0, true, false, na.is_dir);
        }
        // With an old "[Other]" of 100 against a new "[Other]" of 80 and a new file of 30 the old
        // list lacks, this reports 100 to 110. A trimmed side counts as present even at 0 bytes,
        // so the change is not called new or removed.
        if (fold && other_a != other_b)
            add(out, join_path(p.path, kOther), other_a, other_b, other_a || da.capped, other_b || db.capped);
    }
    std::sort(out.changes.begin(), out.changes.end(), [](const Change& x, const Change& y) {
        // Negating as unsigned gives the magnitude even of the lowest 64-bit value, which has no
        // positive signed counterpart.
        std::uint64_t ax = x.delta < 0 ? 0 - static_cast<std::uint64_t>(x.delta) : static_cast<std::uint64_t>(x.delta);
        std::uint64_t ay = y.delta < 0 ? 0 - static_cast<std::uint64_t>(y.delta) : static_cast<std::uint64_t>(y.delta);
        if (ax != ay) return ax > ay;
        return x.path < y.path;
    });
    return out;
}

}  // namespace kelvara::interchange
