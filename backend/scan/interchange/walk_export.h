#pragma once
// A live walk written as an ncdu export: every entry the walk meets, none trimmed, names as raw bytes.
//
// The walk finishes folders in any order on many threads, while the export nests each folder's entries
// inside it. So each folder collects its own share (its header, its entries, then the share of each
// subfolder as that finishes) and hands it to its parent when it is done; a share that reaches the
// scanned folder is written out at once, or, when the export is held, waits with the rest until the walk
// is over. Shares are kept in memory only in small pieces: the rest waits in
// an unnamed temporary file (in `spill_dir`) until its turn, so memory stays bounded however large the
// export. Where no such file can be made, shares wait in memory instead.
//
// Handing a share to the parent splices its list of parts, so closing a folder costs the same at any
// depth; only a share's last part is ever held as text, and small texts bound for the file are gathered
// into one write.
#include <atomic>
#include <cstdint>
#include <list>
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

// One folder's share of the export while the walk is inside it, in order: text held in memory, or a span
// of the temporary file.
struct ExportFolder {
    struct Part {
        std::string text;
        std::uint64_t off = 0, len = 0;  // when `text` is empty
        bool staged = false;             // the span was written with other small texts
    };
    std::uint64_t dev = 0;
    bool is_root = false;
    std::mutex mu;  // subfolders add their shares from other threads
    std::list<Part> parts;
};

// What the export did, for tests that check its work grows with the tree and not faster.
struct WalkExportCounts {
    std::uint64_t parts_handed = 0;  // parts moved, copied or spliced into a parent's share
    std::uint64_t file_writes = 0;   // writes to the temporary file
    std::uint64_t file_reads = 0;    // reads from it
};

class WalkExport {
public:
    // `writer` has the scanned folder's info written (ExportWriter::root) and is used only from here on.
    // `hold`: nothing reaches the writer during the walk; the whole export waits in the temporary file
    // until write_held, so the walk's threads never compress. Without a temporary file it is not held:
    // memory would have to keep it all.
    WalkExport(ExportWriter& writer, const std::string& spill_dir, bool hold = false);
    ~WalkExport();
    WalkExport(const WalkExport&) = delete;
    WalkExport& operator=(const WalkExport&) = delete;

    // The scanned folder's share: its entries are written out as soon as a subfolder finishes, or at the end.
    std::unique_ptr<ExportFolder> open_root(std::uint64_t dev);
    // A folder the walk enters; its share starts with its header.
    std::unique_ptr<ExportFolder> open(const ExportFolder& parent, std::string_view raw, const EntryMeta& m);
    // A folder shown without its contents: not listed, not entered, or met before (Mark::None).
    void closed_folder(ExportFolder& parent, std::string_view raw, const EntryMeta& m, Mark mark);
    // Anything else: a file, a special file, or an entry left out by a pattern or whose metadata failed.
    // Called only by the thread that lists `folder`, before its subfolders start.
    void entry(ExportFolder& folder, std::string_view raw, const EntryMeta& m, Mark mark);
    // Ends `folder` and adds its share to `parent`'s, or writes it out when `parent` is the scanned folder
    // (unless held).
    void close(std::unique_ptr<ExportFolder> folder, ExportFolder& parent);
    // After the walk: writes what the scanned folder still holds (when held: keeps it for write_held).
    void close_root(std::unique_ptr<ExportFolder> root);
    // Writes a held export out; any thread, once the walk has ended.
    void write_held();
    // Why a share could not be read back from the temporary file; empty when all went well.
    std::string error() const;
    WalkExportCounts counts() const;

private:
    // Moves the text at the end of `f` to the temporary file once it is large (kept when that fails).
    void settle(ExportFolder& f, bool always);
    void spill(ExportFolder::Part& p);
    // Adds a small text to the run gathered for the file.
    void stage(ExportFolder::Part& p);
    void flush_stage();
    bool write_at(std::string_view text, std::uint64_t off);
    // The text at the end of `f`, in a reused block: entries and subfolders' shares are added to it.
    std::string& text_end(ExportFolder& f);
    // The text at the end of `f` as it is. A header or a "]" alone takes no block: a chain of folders
    // holds one header per level while the walk is inside it.
    std::string& small_text_end(ExportFolder& f);
    void give_back(std::string& text);
    // Writes `first` (then emptied), then `then`, as one run.
    void write_out(std::list<ExportFolder::Part>& first, std::list<ExportFolder::Part>* then);
    void put(ExportFolder::Part& p);
    void put_staged(const ExportFolder::Part& p);
    bool read_at(char* buf, std::uint64_t len, std::uint64_t off);

    ExportWriter& writer_;
    int spill_fd_ = -1;
    const bool hold_;
    std::unique_ptr<ExportFolder> held_;
    std::atomic<std::uint64_t> spill_end_{0};
    mutable std::mutex write_mu_;  // the writer, the read-back buffers and the error
    std::string read_buf_;
    // The staged run last read back, whole: the small parts of one run are mostly written out together.
    std::string run_buf_;
    std::uint64_t run_buf_off_ = UINT64_MAX;
    std::mutex blocks_mu_;  // taken alone, or inside write_mu_
    std::vector<std::string> blocks_;
    std::string error_;
    // Small texts bound for the file, gathered into runs at reserved offsets. A run is written when full;
    // the last one is read from memory, as is any the file had no room for.
    std::mutex stage_mu_;  // taken alone, or inside a folder's mu or write_mu_
    std::string stage_;
    std::uint64_t stage_off_ = 0;
    struct Run {
        std::uint64_t off, len;
        std::string kept;  // the run's bytes when they could not be written
    };
    std::vector<Run> runs_;  // written or kept runs, by offset
    std::atomic<std::uint64_t> parts_handed_{0}, file_writes_{0}, file_reads_{0};
};

}  // namespace kelvara::interchange
