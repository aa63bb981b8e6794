#include "walk_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "export_writer.h"

namespace kelvara::interchange {

namespace {

// Text at the end of a share is kept in memory up to this size, then moved to the temporary file; a
// subfolder whose whole share is smaller is copied into its parent's text. Text lives in blocks of twice
// that, reused rather than freed: blocks of every size freed between the tree's lasting allocations left
// the heap some 50 MiB larger on a million files.
constexpr std::size_t kPiece = 64 * 1024;
constexpr std::size_t kBlock = 2 * kPiece;
constexpr std::size_t kBlocksKept = 64;
constexpr std::size_t kReadBack = 1 << 18;
// Texts smaller than this go to the file in runs of up to kPiece: a share's header or its closing
// brackets alone would otherwise cost a write and a read each, once per level of a deep chain.
constexpr std::size_t kStaged = 4096;

using Part = ExportFolder::Part;

// A part holds text, or (empty text) a span of the temporary file; text is never left empty.
bool is_text(const Part& p) { return !p.text.empty(); }

// An unnamed file, gone when closed; -1 when none can be made there.
int open_spill(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string tmpl = dir + "/.kelvara-export-XXXXXX";
    fd = mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd >= 0) unlink(tmpl.c_str());
    return fd;
}

ExportEntry entry_of(std::string_view raw, const EntryMeta& m, Mark mark) {
    ExportEntry e;
    e.name = raw;
    e.dev = m.dev;
    e.is_dir = m.is_dir();
    switch (mark) {
        case Mark::Pattern:
            // Left out before anything about it counts, as ncdu writes it.
            e.excluded = Excluded::Pattern;
            return e;
        case Mark::Unreadable:
            e.read_error = true;
            if (m.unreadable()) return e;
            break;
        case Mark::OtherFs:
        case Mark::KernelFs:
            e.excluded = mark == Mark::OtherFs ? Excluded::OtherFs : Excluded::KernelFs;
            e.mtime = m.modified;
            return e;
        case Mark::None:
            break;
    }
    e.asize = m.size;
    e.dsize = m.disk;
    e.mtime = m.modified;
    if (!e.is_dir) {
        e.ino = m.ino;
        e.nlink = m.nlink;
        if (!S_ISREG(m.mode)) {
            e.notreg = true;
            e.has_mode = true;
            e.mode = m.mode;
        }
    }
    return e;
}

void append_item(std::string& out, const ExportEntry& e, std::uint64_t parent_dev, bool open_folder) {
    out += open_folder ? ",\n[" : ",\n";
    // An entry left out by a pattern was never looked at: it inherits its folder's device.
    append_entry_info(out, e, e.excluded != Excluded::Pattern && e.dev != parent_dev);
}

}  // namespace

WalkExport::WalkExport(ExportWriter& writer, const std::string& spill_dir, bool hold)
    : writer_(writer), spill_fd_(open_spill(spill_dir)), hold_(hold && spill_fd_ >= 0) {}

WalkExport::~WalkExport() {
    if (spill_fd_ >= 0) ::close(spill_fd_);
}

std::string WalkExport::error() const {
    std::lock_guard lock(write_mu_);
    return error_;
}

std::unique_ptr<ExportFolder> WalkExport::open_root(std::uint64_t dev) {
    auto f = std::make_unique<ExportFolder>();
    f->dev = dev;
    // A held export gathers the scanned folder's share like any other folder's.
    f->is_root = !hold_;
    return f;
}

std::string& WalkExport::text_end(ExportFolder& f) {
    if (f.parts.empty() || !is_text(f.parts.back())) f.parts.emplace_back();
    std::string& text = f.parts.back().text;
    if (text.capacity() >= kBlock) return text;
    std::string block;
    {
        std::lock_guard lock(blocks_mu_);
        if (!blocks_.empty()) {
            block = std::move(blocks_.back());
            blocks_.pop_back();
        }
    }
    block.reserve(kBlock);
    block += text;
    text = std::move(block);
    return text;
}

std::string& WalkExport::small_text_end(ExportFolder& f) {
    if (f.parts.empty() || !is_text(f.parts.back())) f.parts.emplace_back();
    return f.parts.back().text;
}

void WalkExport::give_back(std::string& text) {
    std::string block = std::move(text);
    text = std::string();
    if (block.capacity() != kBlock) return;
    block.clear();
    std::lock_guard lock(blocks_mu_);
    if (blocks_.size() < kBlocksKept) blocks_.push_back(std::move(block));
}

std::unique_ptr<ExportFolder> WalkExport::open(const ExportFolder& parent, std::string_view raw, const EntryMeta& m) {
    auto f = std::make_unique<ExportFolder>();
    f->dev = m.dev;
    append_item(small_text_end(*f), entry_of(raw, m, Mark::None), parent.dev, true);
    return f;
}

void WalkExport::closed_folder(ExportFolder& parent, std::string_view raw, const EntryMeta& m, Mark mark) {
    auto f = std::make_unique<ExportFolder>();
    f->dev = m.dev;
    append_item(small_text_end(*f), entry_of(raw, m, mark), parent.dev, true);
    close(std::move(f), parent);
}

void WalkExport::entry(ExportFolder& folder, std::string_view raw, const EntryMeta& m, Mark mark) {
    append_item(text_end(folder), entry_of(raw, m, mark), folder.dev, false);
    if (folder.parts.back().text.size() < kPiece) return;
    if (folder.is_root) write_out(folder.parts, nullptr);
    else settle(folder, true);
}

void WalkExport::settle(ExportFolder& f, bool always) {
    if (always || f.parts.back().text.size() >= kPiece) spill(f.parts.back());
}

bool WalkExport::write_at(std::string_view text, std::uint64_t off) {
    for (std::uint64_t done = 0; done < text.size();) {
        file_writes_.fetch_add(1, std::memory_order_relaxed);
        ssize_t w = pwrite(spill_fd_, text.data() + done, text.size() - done, static_cast<off_t>(off + done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<std::uint64_t>(w);
    }
    return true;
}

void WalkExport::spill(Part& last) {
    if (spill_fd_ < 0 || !is_text(last)) return;
    if (last.text.size() < kStaged) {
        stage(last);
        give_back(last.text);
        return;
    }
    const std::uint64_t len = last.text.size();
    const std::uint64_t off = spill_end_.fetch_add(len, std::memory_order_relaxed);
    if (!write_at(last.text, off)) return;  // no room there: the text stays in memory
    give_back(last.text);
    last.off = off;
    last.len = len;
}

void WalkExport::stage(Part& p) {
    std::lock_guard lock(stage_mu_);
    if (!stage_.empty() && stage_.size() + p.text.size() > kPiece) flush_stage();
    if (stage_.empty()) {
        stage_.reserve(kPiece);
        stage_off_ = spill_end_.fetch_add(kPiece, std::memory_order_relaxed);
    }
    p.off = stage_off_ + stage_.size();
    p.len = p.text.size();
    p.staged = true;
    stage_ += p.text;
}

void WalkExport::flush_stage() {
    Run run{stage_off_, stage_.size(), {}};
    // Where the file has no room the run waits in memory, as a text that cannot be spilled does.
    if (!write_at(stage_, stage_off_)) run.kept = stage_;
    runs_.push_back(std::move(run));
    stage_.clear();
}

void WalkExport::close(std::unique_ptr<ExportFolder> folder, ExportFolder& parent) {
    small_text_end(*folder) += "]";
    if (parent.is_root) {
        // The scanned folder's own entries go first: the walk met them before anything below.
        write_out(parent.parts, &folder->parts);
        return;
    }
    const bool small = folder->parts.size() == 1 && folder->parts.front().text.size() < kPiece;
    std::lock_guard lock(parent.mu);
    parts_handed_.fetch_add(1, std::memory_order_relaxed);
    if (small) {
        text_end(parent) += folder->parts.front().text;
        settle(parent, false);
        give_back(folder->parts.front().text);
        return;
    }
    // Only a share's last part is held as text, and the folder's last text becomes the parent's: the
    // parent's own goes to the file before it. Every other part of the folder is in the file already.
    if (!parent.parts.empty()) spill(parent.parts.back());
    parent.parts.splice(parent.parts.end(), folder->parts);
    settle(parent, false);
}

void WalkExport::close_root(std::unique_ptr<ExportFolder> root) {
    if (hold_) {
        // Its last text too waits in the file: only spans stay in memory until the export is written.
        if (!root->parts.empty()) spill(root->parts.back());
        held_ = std::move(root);
        return;
    }
    write_out(root->parts, nullptr);
}

void WalkExport::write_held() {
    if (!held_) return;
    write_out(held_->parts, nullptr);
    held_.reset();
}

WalkExportCounts WalkExport::counts() const {
    return {parts_handed_.load(std::memory_order_relaxed), file_writes_.load(std::memory_order_relaxed),
            file_reads_.load(std::memory_order_relaxed)};
}

bool WalkExport::read_at(char* buf, std::uint64_t len, std::uint64_t off) {
    for (std::uint64_t done = 0; done < len;) {
        file_reads_.fetch_add(1, std::memory_order_relaxed);
        ssize_t r = pread(spill_fd_, buf + done, len - done, static_cast<off_t>(off + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            if (error_.empty()) error_ = r < 0 ? std::strerror(errno) : "its temporary file was cut short";
            return false;
        }
        done += static_cast<std::uint64_t>(r);
    }
    return true;
}

void WalkExport::put_staged(const Part& p) {
    std::uint64_t run_off = 0, run_len = 0;
    {
        std::lock_guard lock(stage_mu_);
        if (!stage_.empty() && p.off >= stage_off_) {
            writer_.splice(std::string_view(stage_).substr(p.off - stage_off_, p.len));
            return;
        }
        auto after = std::upper_bound(runs_.begin(), runs_.end(), p.off,
                                      [](std::uint64_t off, const Run& r) { return off < r.off; });
        if (after == runs_.begin()) {
            if (error_.empty()) error_ = "a part of it was lost";
            return;
        }
        const Run& run = *std::prev(after);
        if (!run.kept.empty()) {
            writer_.splice(std::string_view(run.kept).substr(p.off - run.off, p.len));
            return;
        }
        run_off = run.off;
        run_len = run.len;
    }
    if (run_buf_off_ != run_off) {
        run_buf_off_ = UINT64_MAX;
        run_buf_.resize(run_len);
        if (!read_at(run_buf_.data(), run_len, run_off)) return;
        run_buf_off_ = run_off;
    }
    writer_.splice(std::string_view(run_buf_).substr(p.off - run_off, p.len));
}

void WalkExport::put(Part& p) {
    if (is_text(p)) {
        writer_.splice(p.text);
        give_back(p.text);
        return;
    }
    if (p.staged) {
        put_staged(p);
        return;
    }
    read_buf_.resize(kReadBack);
    for (std::uint64_t done = 0; done < p.len;) {
        const std::uint64_t want = std::min<std::uint64_t>(kReadBack, p.len - done);
        if (!read_at(read_buf_.data(), want, p.off + done)) return;
        writer_.splice(std::string_view(read_buf_.data(), static_cast<std::size_t>(want)));
        done += want;
    }
}

void WalkExport::write_out(std::list<Part>& first, std::list<Part>* then) {
    std::lock_guard lock(write_mu_);
    for (Part& p : first) put(p);
    first.clear();
    if (then)
        for (Part& p : *then) put(p);
}

}  // namespace kelvara::interchange
