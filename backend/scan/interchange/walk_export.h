#pragma once
// A live walk written as an ncdu export: every entry the walk meets, none trimmed, names as raw bytes.
//
// The walk finishes folders in any order on many threads, while the export nests each folder's entries
// inside it. So each folder collects its own share (its header, its entries, then the share of each
// subfolder as that finishes) and hands it to its parent when it is done; a share that reaches the
// scanned folder is written out at once. Memory is what the unfinished folders under the scanned folder
// hold, never more than the export itself.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "listing.h"

namespace kelvara::interchange {

class ExportWriter;

// Why an entry is written without its contents.
enum class Mark : std::uint8_t { None, Unreadable, Pattern, OtherFs, KernelFs };

// One folder's share of the export while the walk is inside it.
struct ExportFolder {
    std::uint64_t dev = 0;
    bool is_root = false;
    std::mutex mu;  // subfolders add their shares from other threads
    std::vector<std::string> pieces;
};

class WalkExport {
public:
    // `writer` has the scanned folder's info written (ExportWriter::root) and is used only from here on.
    explicit WalkExport(ExportWriter& writer) : writer_(writer) {}

    // The scanned folder's share: its entries are written out as soon as a subfolder finishes, or at the end.
    std::unique_ptr<ExportFolder> open_root(std::uint64_t dev);
    // A folder the walk enters; its share starts with its header.
    std::unique_ptr<ExportFolder> open(const ExportFolder& parent, std::string_view raw, const EntryMeta& m);
    // A folder shown without its contents: not listed, not entered, or met before (Mark::None).
    void closed_folder(ExportFolder& parent, std::string_view raw, const EntryMeta& m, Mark mark);
    // Anything else: a file, a special file, or an entry left out by a pattern or whose metadata failed.
    // Called only by the thread that lists `folder`, before its subfolders start.
    void entry(ExportFolder& folder, std::string_view raw, const EntryMeta& m, Mark mark);
    // Ends `folder` and adds its share to `parent`'s, or writes it out when `parent` is the scanned folder.
    void close(std::unique_ptr<ExportFolder> folder, ExportFolder& parent);
    // After the walk: writes what the scanned folder still holds.
    void close_root(std::unique_ptr<ExportFolder> root);

private:
    // Writes `first` (then emptied), then `then`, as one run.
    void write_out(std::vector<std::string>& first, std::vector<std::string>* then);

    ExportWriter& writer_;
    std::mutex write_mu_;
};

}  // namespace kelvara::interchange
