#pragma once
// Writes ncdu's JSON export (format 1.2) from entries given in nested order: a folder, its children, its
// end. A live walk and a stored tree can both feed it. "-" writes to standard output; a name ending in
// ".zst" is zstd-compressed. A file is written under a temporary name beside it and renamed into place
// only when complete, so a failed or cancelled export never leaves a half file over an older one.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "expected.h"
#include "ncdu_json.h"

namespace kelvara::interchange {

class ExportWriter {
public:
    // Opens the output. The error is the system's description (the caller names the file).
    static Expected<std::unique_ptr<ExportWriter>> open(const std::string& file, const std::string& progname,
                                                        const std::string& progver, std::uint64_t timestamp);
    virtual ~ExportWriter() = default;

    // The scanned folder: its `name` is the full path. Must come first, once.
    virtual void root(const ExportEntry& e) = 0;
    // A folder below the root; its children follow, then end_dir.
    virtual void dir(const ExportEntry& e) = 0;
    virtual void file(const ExportEntry& e) = 0;
    virtual void end_dir() = 0;
    // Items already written by append_entry_info (each a ",\n" and an info object, or a folder's whole
    // array), added inside the folder open last.
    virtual void splice(std::string_view items) = 0;
    // Closes every folder still open, flushes and puts the file in place. An error leaves nothing behind.
    virtual Expected<bool> finish() = 0;
};

// `s` as the body of a JSON string in ncdu's manner: quotes, backslashes and control characters escaped,
// every other byte (also bytes that are not UTF-8) written as it is.
void append_json_string(std::string& out, std::string_view s);

// The info object of `e` as ncdu writes it; `with_dev` when its device differs from its folder's (always
// for the root).
void append_entry_info(std::string& out, const ExportEntry& e, bool with_dev);

}  // namespace kelvara::interchange
