/*
 * Lets exactly one of several tasks claim a directory: equal device and inode pairs always pick
 * the same shard, whose lock covers both lookup and store.
 */
#include "visited_dirs.h"

namespace kelvara {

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
    // Must precede the mask, since a new table has no slots. Half the slots stay free, so the
    // probe always ends; with 128 of 256 used, 129 * 2 exceeds 256 and the table doubles.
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
    // Sizes stay powers of two, which the masking relies on.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> old(slots.empty() ? 256 : slots.size() * 2);
    old.swap(slots);
    used = 0;
    std::size_t mask = slots.size() - 1;
    for (const auto& p : old) {
        if (p.first == 0 && p.second == 0) continue;
        // Positions change with the mask; old pairs are distinct, so only a free slot is sought.
        std::size_t i = hash(p.first, p.second) & mask;
        while (slots[i].first != 0 || slots[i].second != 0) i = (i + 1) & mask;
        slots[i] = p;
        ++used;
    }
}

}  // namespace kelvara
