#pragma once
// One directory of a walk, as the walk, the descriptor budget and the progress events see it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "file_tree.h"
#include "listing.h"

namespace kelvara::interchange {
struct ExportFolder;
}  // namespace kelvara::interchange

namespace kelvara::detail {

// One directory of a walk. The walk is a set of independent pool tasks, one per directory, that never
// wait for each other: a directory is finished by whichever task finishes its last subdirectory, and the
// finishing climbs towards the top in a loop. Neither the walk nor the tree's depth grows the native stack.
struct DirJob {
    DirJob* parent = nullptr;  // outlives this job: a directory finishes after all of its subdirectories
    std::string raw;           // the name's bytes; the top job holds a whole path
    std::string name;          // the node's name when `raw` holds a whole path
    EntryMeta meta;
    std::uint32_t depth = 0;
    InMemoryNode* slot = nullptr;  // where the finished node goes; null: the caller collects `children`
    bool left_out = false;         // cancelled: the slot stays empty
    bool crossing = false;         // on another device than its parent: its file system is checked once open
    bool caller_owned = false;     // the top of walk_listing: neither finalised nor deleted here

    std::vector<InMemoryNode> children;              // listing order; an empty name marks an entry left out
    std::atomic<std::uint32_t> pending{1};           // unfinished subdirectories, plus one for the task itself
    std::unique_ptr<interchange::ExportFolder> out;  // its share of an export, when one is written

    std::string_view shown_name() const { return name.empty() ? std::string_view(raw) : std::string_view(name); }

    // The descriptor stays open while subdirectories still have to be opened from it (`fd_users`), unless
    // the walk holds too many; then descendants reopen from the nearest ancestor that still has one, name
    // by name, so no path longer than one name is ever passed to the kernel.
    std::mutex fd_mu;
    int fd = -1;
    std::uint32_t fd_users = 0;
    bool fd_counted = false;  // counted in ScanContext::open_dirs
};

}  // namespace kelvara::detail
