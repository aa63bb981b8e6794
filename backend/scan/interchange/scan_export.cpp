#include "scan_export.h"

#include <sys/stat.h>

#include <cstdlib>

#include "export_writer.h"
#include "walk_export.h"

namespace kelvara::interchange {

namespace {

// The export's root is named by its full path, so that it still says what was scanned when read elsewhere.
std::string full_path(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string out = real;
    std::free(real);
    return out;
}

// Where the export's parts wait for their turn: beside the export, which needs that room anyway.
std::string spill_dir(const std::string& file) {
    if (file == "-") {
        const char* tmp = std::getenv("TMPDIR");
        return tmp && *tmp ? tmp : "/tmp";
    }
    auto slash = file.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : file.substr(0, slash);
}

void write_root(ExportWriter& w, const std::string& path) {
    struct stat st {};
    std::string name = full_path(path);
    ExportEntry e;
    e.name = name;
    e.is_dir = true;
    if (stat(path.c_str(), &st) == 0) {
        e.asize = static_cast<std::uint64_t>(st.st_size);
        e.dsize = static_cast<std::uint64_t>(st.st_blocks) * 512;
        e.dev = st.st_dev;
        e.mtime = st.st_mtime > 0 ? static_cast<std::uint64_t>(st.st_mtime) : 0;
    }
    w.root(e);
}

}  // namespace

ScanExport::~ScanExport() {
    // The walk's share goes before the writer it writes to.
    walk_.reset();
    writer_.reset();
}

Expected<std::unique_ptr<ScanExport>> ScanExport::open(const std::string& file, const std::string& scanned,
                                                       const std::string& progver, std::uint64_t timestamp, bool hold) {
    auto opened = ExportWriter::open(file, "kelvara", progver, timestamp);
    if (!opened) return Expected<std::unique_ptr<ScanExport>>::failure(opened);
    std::unique_ptr<ScanExport> out(new ScanExport);
    out->writer_ = std::move(opened.value());
    write_root(*out->writer_, scanned);
    out->walk_ = std::make_unique<WalkExport>(*out->writer_, spill_dir(file), hold);
    return out;
}

Expected<bool> ScanExport::finish() {
    walk_->write_held();
    // A share that could not be read back would leave a hole in the file: say why instead.
    if (std::string lost = walk_->error(); !lost.empty()) return Expected<bool>::failure(ErrorCode::Internal, lost);
    return writer_->finish();
}

}  // namespace kelvara::interchange
