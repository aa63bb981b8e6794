#pragma once
// The duplicate search: groups of files of identical content among the large files of a folder, taken from
// the stored tree of the last scan or from a fresh walk.
//
// How the host calls it:
// - get_duplicate_files blocks its caller for as long as the files take to read (seconds to minutes for a
//   large folder): call it from a worker thread. The walk and the reading run on the shared oneTBB pool.
// - cancel_duplicate_files ends every search running at that moment (each answers an empty array soon,
//   with every file it opened closed); searches started afterwards are not affected.
// - It never fails: folders and files that cannot be read are left out.
#include <atomic>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "events.h"
#include "file_tree.h"

namespace kelvara {

struct ScanResultState;

// Files smaller than this are never candidates.
inline constexpr std::uint64_t kMinDuplicateSize = std::uint64_t{1} << 20;

struct DuplicateCandidate {
    std::string path;  // bytes, as the file system has them
    std::uint64_t size = 0;
    std::uint32_t modified = 0;  // seconds since 1970, 0 = unknown
};

struct DuplicateGroup {
    std::uint64_t size = 0;
    std::vector<DuplicateCandidate> files;  // two or more; the first is the one met first
    std::uint64_t wasted() const { return size * (files.size() - 1); }
};

// Tells a running search to stop. A search stops once the process-wide epoch has moved past the value it
// started with.
class SearchStop {
public:
    SearchStop();
    bool requested() const;

private:
    std::uint64_t epoch_;
};

// Command get_duplicate_files {"path": text or null}: array of DuplicateGroup, largest wasted space first.
// `log` receives the two progress lines of a fresh walk.
Json get_duplicate_files(ScanResultState& state, const std::optional<std::string>& path, std::ostream& log);

// Command cancel_duplicate_files: stops every search running now.
void cancel_duplicate_files();

// Candidates from a scanned tree: every non-directory node of at least 1 MiB, depth-first in stored order.
// `root_path` is the path the tree was scanned from.
std::vector<DuplicateCandidate> find_all_files(const InMemoryNode& root, std::string_view root_path);

// Candidates from a fresh parallel walk of `folder`, depth-first in listing order. Below the folder, hidden
// entries and the excluded folder names are left out. A folder path holding a NUL gives nothing.
std::vector<DuplicateCandidate> collect_files_from_filesystem(const std::string& folder,
                                                              const SearchStop& stop = SearchStop());

// The three stages: equal size, equal hash of the first block, equal content. Hard links to one file
// count once (the first path met); a file that changed size or vanished since it was listed is left out.
// Groups come sorted by wasted space, largest first; empty when stopped.
std::vector<DuplicateGroup> get_duplicate_files_internal(std::vector<DuplicateCandidate> candidates,
                                                         const SearchStop& stop = SearchStop());

// The DuplicateGroup array the UI receives; a file whose path is not UTF-8 also carries "pathBytes".
Json duplicate_groups_to_json(const std::vector<DuplicateGroup>& groups);

}  // namespace kelvara
