#include "listing.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>

namespace kelvara {

namespace detail {

std::uint32_t encode_time(std::int64_t secs) {
    return secs < 0 ? 0 : static_cast<std::uint32_t>(static_cast<std::uint64_t>(secs) & 0xffffffffu);
}

namespace {
constexpr unsigned kStatxMask =
    STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_BTIME | STATX_MTIME | STATX_NLINK | STATX_BLOCKS;

bool meta_from_statx(int dirfd, const char* name, EntryMeta& m) {
    struct statx sx;
    if (statx(dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStatxMask, &sx) != 0) return false;
    m.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    m.ino = sx.stx_ino;
    m.size = sx.stx_size;
    m.mode = sx.stx_mode;
    m.nlink = sx.stx_nlink;
    m.disk = (sx.stx_mask & STATX_BLOCKS) ? sx.stx_blocks * 512 : sx.stx_size;
    // A negative time with a fraction is still before 1970.
    m.created = (sx.stx_mask & STATX_BTIME) ? encode_time(sx.stx_btime.tv_sec) : 0;
    m.modified = (sx.stx_mask & STATX_MTIME) ? encode_time(sx.stx_mtime.tv_sec) : 0;
    return true;
}

struct linux_dirent64 {
    std::uint64_t d_ino;
    std::int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

constexpr std::size_t kDentBuf = 64 * 1024;

// A record is padded with NULs to 8 bytes, so the name's end lies in its last 8 bytes: no need to scan the
// whole name for it.
std::size_t name_length(const linux_dirent64* d) {
    constexpr std::size_t head = offsetof(linux_dirent64, d_name);
    std::size_t room = d->d_reclen > head ? d->d_reclen - head : 0;
    std::size_t from = room > 8 ? room - 8 : 0;
    const void* end = std::memchr(d->d_name + from, 0, room - from);
    return end ? static_cast<std::size_t>(static_cast<const char*>(end) - d->d_name) : std::strlen(d->d_name);
}
}  // namespace

void read_listing(int dirfd, Listing& out, bool keep_links) {
    // Listing never spawns work, so one buffer per thread is enough.
    thread_local std::unique_ptr<char[]> buf(new char[kDentBuf]);
    // Fetched once: in the app's module every use of a thread_local is a call, and this loop runs per entry.
    char* const dents = buf.get();
    for (;;) {
        long n = syscall(SYS_getdents64, dirfd, dents, kDentBuf);
        if (n <= 0) break;  // an error ends the listing with what was read so far
        // One pass to size the arrays, so they grow once per chunk rather than by doubling.
        std::size_t count = 0;
        for (long off = 0; off < n; ++count) off += reinterpret_cast<linux_dirent64*>(dents + off)->d_reclen;
        out.entries.reserve(out.entries.size() + count);
        out.names.reserve(out.names.size() + static_cast<std::size_t>(n));
        for (long off = 0; off < n;) {
            auto* d = reinterpret_cast<linux_dirent64*>(dents + off);
            off += d->d_reclen;
            const char* nm = d->d_name;
            if (nm[0] == '.' && (nm[1] == 0 || (nm[1] == '.' && nm[2] == 0))) continue;
            Listing::Entry e{};
            if (!meta_from_statx(dirfd, nm, e.meta)) {
                if (errno == ENOENT) continue;  // gone since the listing: nothing to show
                e.meta = EntryMeta{};
                e.meta.mode = 0;
            } else if ((e.meta.is_symlink() && !keep_links) || e.meta.mode == 0) {
                continue;
            }
            std::size_t len = name_length(d);
            e.name_off = static_cast<std::uint32_t>(out.names.size());
            e.name_len = static_cast<std::uint32_t>(len);
            out.names.append(nm, len + 1);
            out.entries.push_back(e);
        }
    }
}

}  // namespace detail

std::optional<EntryMeta> read_meta(int dirfd, const char* name) {
    EntryMeta m;
    if (!detail::meta_from_statx(dirfd, name, m)) return std::nullopt;
    return m;
}

}  // namespace kelvara
