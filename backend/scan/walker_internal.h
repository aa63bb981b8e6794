#pragma once
// Pieces of the walker that the scan session shares: listing a directory that is already open and walking
// its entries relative to that directory's fd.
#include <string>
#include <string_view>
#include <vector>

#include "walker.h"

namespace kelvara::detail {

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

// How many directory descriptors one process's walks keep open at most; beyond that a directory closes
// once listed and its subdirectories reopen from the nearest ancestor still open.
std::uint64_t dir_fd_budget();

// Walks every entry of `listing` (the listing of the directory `dir_path`, open as `dirfd`, which stays
// open until this returns) at depth 1, and returns the nodes that are not left out, in listing order;
// nothing when cancelled.
std::vector<InMemoryNode> walk_listing(int dirfd, std::string_view dir_path, const Listing& listing,
                                       ScanContext& ctx);

std::uint32_t encode_time(std::int64_t secs);

}  // namespace kelvara::detail
