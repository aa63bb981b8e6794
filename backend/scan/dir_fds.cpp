/*
 * Opens directories by name relative to an ancestor's descriptor, and counts each descriptor's
 * users so the last one closes it. open_dir borrows the parent's through acquire_fd; if that is
 * closed, it climbs to the nearest open ancestor and descends again. Each successful acquire needs
 * one release_fd.
 */
#include "dir_fds.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "dir_job.h"
#include "walker.h"

namespace kelvara::detail {

namespace {
// O_NOFOLLOW makes the open fail if the last name has become a symbolic link.
constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
}  // namespace

std::uint64_t dir_fd_budget() {
    // Computed once per process: a soft limit of 1024 gives 512, one of 20 gives the floor, 16.
    static const std::uint64_t budget = [] {
        struct rlimit rl;
        std::uint64_t soft = getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY ? rl.rlim_cur : 1024;
        // Half for the walk; the rest stays for the process (the app has its own files, sockets, pipes).
        return std::max<std::uint64_t>(soft / 2, 16);
    }();
    return budget;
}

int acquire_fd(DirJob& j) {
    std::lock_guard lock(j.fd_mu);
    if (j.fd < 0) return -1;
    ++j.fd_users;
    return j.fd;
}

void release_fd(DirJob& j, ScanContext& ctx) {
    std::lock_guard lock(j.fd_mu);
    if (j.fd_users == 0 || --j.fd_users != 0 || j.fd < 0) return;
    close(j.fd);
    j.fd = -1;
    if (j.fd_counted) ctx.open_dirs.fetch_sub(1, std::memory_order_relaxed);
    j.fd_counted = false;
}

int open_dir(DirJob& job, ScanContext& ctx) {
    if (job.parent == nullptr) return open(job.raw.c_str(), kOpenFlags);
    if (int pfd = acquire_fd(*job.parent); pfd >= 0) {
        int fd = openat(pfd, job.raw.c_str(), kOpenFlags);
        release_fd(*job.parent, ctx);
        return fd;
    }
    // Deepest first: for top/a/b with only top open, this holds b, a, and is opened in reverse.
    std::vector<DirJob*> chain{&job};
    DirJob* base = job.parent;
    int base_fd = -1;
    for (; base != nullptr; base = base->parent) {
        if ((base_fd = acquire_fd(*base)) >= 0) break;
        chain.push_back(base);
    }
    int cur = -1;
    auto step = chain.rbegin();
    if (base == nullptr) {
        cur = open((*step)->raw.c_str(), kOpenFlags);  // the walk's top: its own path
        ++step;
    } else {
        cur = openat(base_fd, (*step)->raw.c_str(), kOpenFlags);
        ++step;
        release_fd(*base, ctx);
    }
    // A failed step leaves cur at -1, with the previous descriptor already closed.
    for (; cur >= 0 && step != chain.rend(); ++step) {
        int next = openat(cur, (*step)->raw.c_str(), kOpenFlags);
        close(cur);
        cur = next;
    }
    return cur;
}

}  // namespace kelvara::detail
