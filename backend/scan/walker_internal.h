#pragma once
// The piece of the walker that the scan session shares: walking the entries of a directory that is already
// open, relative to that directory's fd.
#include <string_view>
#include <vector>

#include "dir_fds.h"
#include "listing.h"
#include "walker.h"

namespace kelvara::detail {

// Walks every entry of `listing` (the listing of the directory `dir_path`, open as `dirfd`, which stays
// open until this returns) at depth 1, and returns the nodes that are not left out, in listing order;
// nothing when cancelled.
std::vector<InMemoryNode> walk_listing(int dirfd, std::string_view dir_path, const Listing& listing, ScanContext& ctx);

}  // namespace kelvara::detail
