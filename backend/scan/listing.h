#pragma once
// Reading a directory: the metadata of one entry, and every entry of an open directory in listing order.
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara {

// An entry's own metadata (links not followed), as the walker needs it.
struct EntryMeta {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    std::uint64_t size = 0;
    std::uint64_t disk = 0;  // allocated bytes (512-byte blocks), or `size` where the system gives none
    std::uint32_t mode = 0;  // 0 when the metadata could not be read
    std::uint32_t nlink = 1;
    std::uint32_t created = 0;  // already encoded: seconds since 1970 (low 32 bits), 0 = unknown
    std::uint32_t modified = 0;
    // Inline: asked once per entry of every listing.
    bool is_dir() const { return S_ISDIR(mode); }
    bool is_symlink() const { return S_ISLNK(mode); }
    // Listed, but its own metadata could not be read (permission to search the folder, I/O error).
    bool unreadable() const { return mode == 0; }
};

// Reads `name` relative to the directory `dirfd` (AT_FDCWD for a path) without following a link.
std::optional<EntryMeta> read_meta(int dirfd, const char* name);

namespace detail {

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

// Reads every entry of the open directory in listing order, leaving out symbolic links (unless
// `keep_links`) and entries that vanished between the listing and their metadata; an entry whose
// metadata cannot be read otherwise is kept with `mode` 0.
void read_listing(int dirfd, Listing& out, bool keep_links = false);

std::uint32_t encode_time(std::int64_t secs);

}  // namespace detail
}  // namespace kelvara
