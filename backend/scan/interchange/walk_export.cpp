#include "walk_export.h"

#include <sys/stat.h>

#include <algorithm>

#include "export_writer.h"

namespace kelvara::interchange {

namespace {

// Shares are kept in pieces of about this size: a huge folder never needs one huge string, and a small
// subfolder is copied into its parent's piece rather than kept as a piece of its own.
constexpr std::size_t kPiece = 64 * 1024;
// What the scanned folder's own entries may hold before they are written out.
constexpr std::size_t kRootHeld = 1 << 20;

std::string& room(ExportFolder& f, std::size_t need) {
    if (f.pieces.empty() || f.pieces.back().size() + need > kPiece) {
        f.pieces.emplace_back();
        f.pieces.back().reserve(std::max(need, kPiece));
    }
    return f.pieces.back();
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

std::unique_ptr<ExportFolder> WalkExport::open_root(std::uint64_t dev) {
    auto f = std::make_unique<ExportFolder>();
    f->dev = dev;
    f->is_root = true;
    return f;
}

std::unique_ptr<ExportFolder> WalkExport::open(const ExportFolder& parent, std::string_view raw, const EntryMeta& m) {
    auto f = std::make_unique<ExportFolder>();
    f->dev = m.dev;
    append_item(room(*f, raw.size() + 160), entry_of(raw, m, Mark::None), parent.dev, true);
    return f;
}

void WalkExport::closed_folder(ExportFolder& parent, std::string_view raw, const EntryMeta& m, Mark mark) {
    auto f = std::make_unique<ExportFolder>();
    f->dev = m.dev;
    append_item(room(*f, raw.size() + 160), entry_of(raw, m, mark), parent.dev, true);
    close(std::move(f), parent);
}

void WalkExport::entry(ExportFolder& folder, std::string_view raw, const EntryMeta& m, Mark mark) {
    append_item(room(folder, raw.size() + 160), entry_of(raw, m, mark), folder.dev, false);
    if (folder.is_root && folder.pieces.size() * kPiece > kRootHeld) write_out(folder.pieces, nullptr);
}

void WalkExport::close(std::unique_ptr<ExportFolder> folder, ExportFolder& parent) {
    folder->pieces.back() += "]";
    if (parent.is_root) {
        // The scanned folder's own entries go first: the walk met them before anything below.
        write_out(parent.pieces, &folder->pieces);
        return;
    }
    std::lock_guard lock(parent.mu);
    for (std::string& p : folder->pieces) {
        if (!parent.pieces.empty() && parent.pieces.back().size() + p.size() <= kPiece) parent.pieces.back() += p;
        else parent.pieces.push_back(std::move(p));
    }
}

void WalkExport::close_root(std::unique_ptr<ExportFolder> root) { write_out(root->pieces, nullptr); }

void WalkExport::write_out(std::vector<std::string>& first, std::vector<std::string>* then) {
    std::lock_guard lock(write_mu_);
    for (const std::string& p : first) writer_.splice(p);
    first.clear();
    if (then)
        for (const std::string& p : *then) writer_.splice(p);
}

}  // namespace kelvara::interchange
