#pragma once
// Pieces of the walker that the scan session shares: listing a directory that is already open and walking
// its entries relative to that directory's fd, so no full path is built per entry.
#include <string>
#include <string_view>
#include <vector>

#include "walker.h"

namespace kelvara::detail {

// A path as a chain of segments; the full text is only assembled when a progress event needs it.
struct PathLink {
    const PathLink* parent;
    std::string_view seg;  // the top link holds a whole path
};
std::string build_path(const PathLink* link);

struct Listing {
    struct Entry {
        EntryMeta meta;
        std::uint32_t name_off;  // into names, NUL-terminated
        std::uint32_t name_len;
    };
    std::vector<Entry> entries;
    std::string names;
    std::string_view name(const Entry& e) const { return std::string_view(names.data() + e.name_off, e.name_len); }
    const char* cname(const Entry& e) const { return names.data() + e.name_off; }
};

// Reads every entry of the open directory in listing order, leaving out entries that cannot be read and
// symbolic links.
void read_listing(int dirfd, Listing& out);

// `dirfd` value telling scan_children that the directory is closed: open subdirectories by full path.
inline constexpr int kParentClosed = -2;
// How many directory descriptors one process's walks keep open at most before falling back to paths.
std::uint64_t dir_fd_budget();

// Walks every entry of `listing` in parallel (depth `depth` each) and returns the nodes that are not
// left out, in listing order.
std::vector<InMemoryNode> scan_children(int dirfd, const PathLink& dir, const Listing& listing,
                                        std::uint32_t depth, ScanContext& ctx);

std::uint32_t encode_time(std::int64_t secs);

}  // namespace kelvara::detail
