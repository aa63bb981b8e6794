#pragma once
// The export a scan writes as it walks: the output file, the scanned folder as its root entry, and the
// walk's side of it. Shared by `kelvara scan --export` and the app's kept scans.
#include <cstdint>
#include <memory>
#include <string>

#include "expected.h"

namespace kelvara::interchange {

class ExportWriter;
class WalkExport;

class ScanExport {
public:
    // Opens `file` (see ExportWriter::open) and writes `scanned` as the root entry, named by its full
    // path. The error is the system's description (the caller names the file). `hold`: the walk only
    // gathers the export; finish writes (and compresses) it all, so that can wait until after the scan.
    static Expected<std::unique_ptr<ScanExport>> open(const std::string& file, const std::string& scanned,
                                                      const std::string& progver, std::uint64_t timestamp,
                                                      bool hold = false);
    ~ScanExport();
    ScanExport(const ScanExport&) = delete;
    ScanExport& operator=(const ScanExport&) = delete;

    // What the walk writes to (ScanOptions::export_to).
    WalkExport* walk() { return walk_.get(); }
    // After a completed walk: puts the file in place. Dropped without it (a cancelled or failed scan), the
    // export leaves nothing behind.
    Expected<bool> finish();

private:
    ScanExport() = default;
    std::unique_ptr<ExportWriter> writer_;
    std::unique_ptr<WalkExport> walk_;
};

}  // namespace kelvara::interchange
