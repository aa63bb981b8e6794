#pragma once
// ncdu's JSON export (major version 1, any minor), read as a stream: entries reach a visitor in file
// order, so memory depends on what the visitor keeps, never on the size of the file.
//
// Layout: [1, minor, {metadata}, [ {root info}, {file info}, [ {folder info}, ...children ], ... ]].
// Names are kept as the raw bytes the file holds (ncdu writes bytes that are not UTF-8 unescaped).
// Nothing read here is ever used to touch a file: paths from an export are text to show and compare.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "expected.h"

namespace kelvara::interchange {

// How an entry was left out of a scan, as ncdu's "excluded" field says it.
enum class Excluded : std::uint8_t { None, Pattern, OtherFs, KernelFs, Firmlink, Unknown };

// One info object. Fields absent from the file keep their defaults; `dev` is inherited from the parent.
struct ExportEntry {
    std::string_view name;    // raw bytes; valid only during the visitor call
    std::uint64_t asize = 0;  // apparent (logical) size
    std::uint64_t dsize = 0;  // space on disk
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    std::uint64_t nlink = 0;  // 0: not given
    std::uint64_t mtime = 0;  // seconds since 1970; 0: not given
    std::uint32_t mode = 0;   // 0: not given (extended mode only)
    bool has_mode = false;
    bool hlnkc = false;
    bool read_error = false;
    bool notreg = false;
    bool is_dir = false;
    Excluded excluded = Excluded::None;
};

struct ExportMeta {
    std::uint64_t major = 1;
    std::uint64_t minor = 0;
    std::string progname;
    std::string progver;
    std::uint64_t timestamp = 0;  // 0: not given
};

// Receives the entries in file order: a folder's info first, then its children, then leave_dir.
// Returning a non-empty text from any call stops the read with that text as the error.
class ExportVisitor {
public:
    virtual ~ExportVisitor() = default;
    virtual std::string meta(const ExportMeta&) { return {}; }
    virtual std::string enter_dir(const ExportEntry& e) = 0;
    virtual std::string file(const ExportEntry& e) = 0;
    virtual std::string leave_dir() = 0;
};

// What a reader accepts. Above any of these the read stops with a clear error.
struct ExportLimits {
    std::size_t max_depth = 1u << 17;                // folder levels below the root
    std::size_t max_name = 4096;                     // bytes of one name
    std::size_t max_root_name = 65536;               // bytes of the root's path
    std::uint64_t max_size = 0x7fffffffffffffffULL;  // one asize or dsize, and any folder's total
};

// A source of bytes; read returns 0 at the end, or -1 with `error` set.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual long read(char* buf, std::size_t n) = 0;
    // The next bytes in a buffer the source holds, valid until its next call, their count returned as by
    // read; -2 when the source holds none (read then).
    virtual long lend(const char** /*data*/) { return -2; }
    std::string error;
};

// The bytes of a file ("-" is standard input). A zstd stream (known by its magic number, whatever the
// file's name) is decompressed on the way, with a bounded window. Errors name nothing but the cause; the
// caller adds the file's name.
Expected<std::unique_ptr<ByteSource>> open_export_source(const std::string& file);
// The bytes of a buffer, decompressed the same way when they start with zstd's magic number.
std::unique_ptr<ByteSource> memory_source(std::string_view bytes);

// Reads a whole export. Returns the metadata, or an error text saying what is wrong and at which byte of
// the (decompressed) stream.
Expected<ExportMeta> read_export(ByteSource& src, ExportVisitor& visitor, const ExportLimits& limits = {});

}  // namespace kelvara::interchange
