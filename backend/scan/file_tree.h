#pragma once
// The in-memory tree of a scan: nodes, their names, and the summary rule of a folder.
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Names are bytes as on disk; the path and text helpers come with the model for every user of a node name.
#include "paths.h"
#include "utf8.h"

namespace kelvara {

// The member texts of FileType, in member order: the one list of category names.
inline constexpr std::array<std::string_view, 9> kFileTypeNames = {"Folder",  "Audio", "Video",  "Image", "Document",
                                                                   "Archive", "Code",  "System", "Other"};

// Nine members held in one byte; behaves like an enum (FileType::Image, switch, ==).
class FileType {
public:
    enum Value : std::uint8_t { Folder, Audio, Video, Image, Document, Archive, Code, System, Other };
    constexpr FileType(Value v = Other) : v_(v) {}
    constexpr operator Value() const { return v_; }
    // Exact, case-sensitive match with the member texts; anything else is Other.
    static FileType from_str(std::string_view s);
    // The member name, e.g. "Folder".
    std::string_view to_str() const;

private:
    Value v_;
};
static_assert(sizeof(FileType) == 1);

// A name kept inside the node when it has up to 21 bytes (most names do), on the heap otherwise. The bytes
// as on disk, so the entry can be named again; whatever shows it as text goes through lossy_utf8.
// Byte-aligned so it fills the node's tail; the heap pointer is read and written by memcpy.
class ShortName {
public:
    static constexpr std::size_t kInline = 21;
    ShortName() { b_[kTagAt] = 0; }
    explicit ShortName(std::string_view s) { assign(s); }
    ShortName(const ShortName& o) { assign(o.view()); }
    ShortName(ShortName&& o) noexcept {
        std::memcpy(b_, o.b_, sizeof b_);
        o.b_[kTagAt] = 0;
    }
    ShortName& operator=(const ShortName& o) {
        if (this != &o) {
            ShortName copy(o);
            *this = std::move(copy);
        }
        return *this;
    }
    ShortName& operator=(ShortName&& o) noexcept {
        if (this != &o) {
            release();
            std::memcpy(b_, o.b_, sizeof b_);
            o.b_[kTagAt] = 0;
        }
        return *this;
    }
    ~ShortName() { release(); }

    std::string_view view() const {
        if (!is_heap()) return std::string_view(b_, static_cast<unsigned char>(b_[kTagAt]));
        return std::string_view(heap_ptr(), heap_len());
    }
    std::string str() const { return std::string(view()); }
    bool operator==(std::string_view s) const { return view() == s; }

private:
    static constexpr std::size_t kTagAt = kInline;
    static constexpr char kHeapTag = static_cast<char>(0xff);
    bool is_heap() const { return b_[kTagAt] == kHeapTag; }
    char* heap_ptr() const {
        char* p;
        std::memcpy(&p, b_, sizeof p);
        return p;
    }
    std::uint32_t heap_len() const {
        std::uint32_t n;
        std::memcpy(&n, b_ + sizeof(char*), sizeof n);
        return n;
    }
    void assign(std::string_view s);
    void release() {
        if (is_heap()) delete[] heap_ptr();
        b_[kTagAt] = 0;
    }
    char b_[kInline + 1];
};
static_assert(sizeof(ShortName) == 22 && alignof(ShortName) == 1);

struct DirectoryData;

// What a node stands for. A folder that was not walked keeps the reason, so that it is not mistaken for an
// empty one; an entry whose metadata could not be read is kept rather than dropped.
enum class NodeKind : std::uint8_t {
    File,  // any entry that is not a folder: regular files, devices, sockets, synthetic entries
    Folder,
    UnreadableFolder,  // its listing could not be opened (permission, vanished mount)
    Unreadable,        // its own metadata could not be read: size and type unknown
    OtherFileSystem,   // on another device, not entered (one-file-system rule, or not a local disk)
    KernelFileSystem,  // a mount of a kernel pseudo file system (proc, sysfs, ...), never entered
};

// Members are laid out so the byte-aligned name closes the 56 bytes without padding.
struct InMemoryNode {
    std::uint64_t size = 0;               // logical: file lengths, every hard link counted
    std::uint64_t disk_size = 0;          // allocated blocks x 512, a file with several links counted once per scan
    std::unique_ptr<DirectoryData> data;  // every directory has one; files and synthetic entries don't
    std::uint32_t created = 0;            // seconds since 1970, low 32 bits; 0 = unknown
    std::uint32_t modified = 0;           // same
    FileType file_type = FileType::Other;

private:
    std::uint8_t marks_ = 0;  // NodeKind in the low bits, kHardLinked on top

public:
    ShortName name;

    InMemoryNode() = default;
    InMemoryNode(InMemoryNode&&) noexcept = default;
    InMemoryNode& operator=(InMemoryNode&&) noexcept = default;
    // Copying a node copies its whole subtree.
    InMemoryNode(const InMemoryNode& o);
    InMemoryNode& operator=(const InMemoryNode& o);
    ~InMemoryNode();

    NodeKind kind() const { return static_cast<NodeKind>(marks_ & kKindMask); }
    void set_kind(NodeKind k) {
        marks_ = static_cast<std::uint8_t>((marks_ & ~kKindMask) | static_cast<std::uint8_t>(k));
    }
    bool is_dir() const { return kind() != NodeKind::File && kind() != NodeKind::Unreadable; }
    // A file with more than one name: its bytes are on disk once however many names the scan met.
    bool hard_linked() const { return (marks_ & kHardLinked) != 0; }
    void set_hard_linked(bool on) {
        marks_ = static_cast<std::uint8_t>(on ? marks_ | kHardLinked : marks_ & ~kHardLinked);
    }

private:
    static constexpr std::uint8_t kKindMask = 0x0f;
    static constexpr std::uint8_t kHardLinked = 0x80;
};
static_assert(sizeof(InMemoryNode) <= 56);

// The eight category sums in FileType order, Audio first: index = ordinal - 1.
using TypeSums = std::array<std::uint64_t, 8>;

struct DirectoryData {
    std::vector<InMemoryNode> children;  // largest first; at most 500 real entries plus "[Other]"
    TypeSums sums{};                     // audio, video, image, document, archive, code, system, other
    TypeSums disk_sums{};                // the same on disk
    std::uint32_t dir_count = 0;
    std::uint32_t file_count = 0;
    // What the two counts hold beyond what the children show: the entries the cap dropped, less the one
    // file "[Other]" counts as. A recount keeps them, so a folder loses only what was removed from it.
    std::uint32_t unlisted_dirs = 0;
    std::uint32_t unlisted_files = 0;
};

// Sum slot a non-directory child of this type adds its bytes to (Folder and Other both go to other).
inline std::size_t sum_slot(FileType t) {
    return (t == FileType::Folder || t == FileType::Other) ? 7 : static_cast<std::size_t>(t) - 1;
}

// Largest first; equal sizes keep their order. Small lists are sorted in place without a merge buffer.
void sort_by_size_desc(std::vector<InMemoryNode>& nodes);

// At most this many real children per directory; the bytes of the rest go into one "[Other]" entry.
inline constexpr std::size_t kMaxChildren = 500;
// Sorts largest first, keeps the first kMaxChildren and, when `total` (the bytes of all children before
// trimming) exceeds what was kept, appends "[Other]" with the difference, last whatever its size; its
// space on disk is `disk_total` less what was kept.
void sort_and_cap(std::vector<InMemoryNode>& children, std::uint64_t total, std::uint64_t disk_total = 0);

// Recomputes size, sums and counts of one directory from its current children and the entries the cap
// dropped; nothing for a node without data.
void recalculate_node(InMemoryNode& node);

// Adds rules 2-4 of the summary (sums and counts, not size) of `children` into `data`.
void accumulate_summary(const std::vector<InMemoryNode>& children, DirectoryData& data);
// The counts alone (`dir_count`, `file_count`), as a folder takes them before its children are capped.
void accumulate_counts(const std::vector<InMemoryNode>& children, DirectoryData& data);
// Once `data` holds its capped children and the counts taken before the cap: notes what the counts hold
// beyond those children, for recalculate_node.
void keep_unlisted_counts(DirectoryData& data);

}  // namespace kelvara
