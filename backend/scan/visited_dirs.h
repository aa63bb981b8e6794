#pragma once
// The set of directories a walk has entered, shared by every task of one scan.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace kelvara {

// Identities (device, inode) of directories already entered, in 16 independently locked shards.
class VisitedDirs {
public:
    static constexpr std::size_t kShards = 16;
    // True when the pair was not there before.
    bool insert(std::uint64_t dev, std::uint64_t ino);

private:
    struct FlatSet {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> slots;
        std::size_t used = 0;
        bool has_zero = false;
        static std::size_t hash(std::uint64_t dev, std::uint64_t ino) {
            std::uint64_t x = (ino ^ (dev << 32 | dev >> 32)) * 0x9E3779B97F4A7C15ULL;
            return static_cast<std::size_t>(x ^ (x >> 31));
        }
        bool insert(std::uint64_t dev, std::uint64_t ino);
        void grow();
    };
    struct alignas(64) Shard {
        std::mutex mu;
        FlatSet set;
    };
    Shard shards_[kShards];
};

}  // namespace kelvara
