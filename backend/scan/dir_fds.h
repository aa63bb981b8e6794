#pragma once
// The descriptor budget of the walks: which directory descriptors stay open for their subdirectories, and
// how a directory is opened when its parent's descriptor is gone.
#include <cstdint>

namespace kelvara {
struct ScanContext;
}

namespace kelvara::detail {

struct DirJob;

// How many directory descriptors one process's walks keep open at most; beyond that a directory closes
// once listed and its subdirectories reopen from the nearest ancestor still open.
std::uint64_t dir_fd_budget();

// Takes one use of the job's descriptor; -1 when it is closed.
int acquire_fd(DirJob& j);
// Gives one use back; the last use closes the descriptor.
void release_fd(DirJob& j, ScanContext& ctx);
// Opens the job's directory: relative to its parent when the parent's descriptor is still held, else
// from the nearest ancestor that holds one (or, for the walk's top, its path).
int open_dir(DirJob& job, ScanContext& ctx);

}  // namespace kelvara::detail
