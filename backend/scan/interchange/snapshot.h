#pragma once
// A whole scanned tree, every entry kept, as a compare needs it: read from an export or taken from the
// engine's tree. Names stay raw bytes. Nodes sit in one array, each folder's children side by side.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "expected.h"
#include "ncdu_json.h"

namespace kelvara::interchange {

struct Snapshot {
    struct Node {
        std::string name;         // raw bytes
        std::uint64_t size = 0;   // a file's logical size; a folder's: the sum below it
        std::uint64_t disk = 0;   // space on disk, the same way (0 where the source has none)
        std::uint32_t first = 0;  // index of the first child
        std::uint32_t count = 0;  // number of children
        bool is_dir = false;
        // The folder lists only its largest entries and an "[Other]" entry for the rest (a tree trimmed
        // for display); the compare then matches what it cannot see against "[Other]".
        bool capped = false;
    };
    std::vector<Node> nodes;         // the root is the last node
    std::string root_path;           // raw bytes
    std::optional<ExportMeta> meta;  // when read from an export

    const Node& root() const { return nodes.back(); }
};

// Whether an entry of an export counts as a file of the tree, as a scan counts it: symbolic links are
// left out (ncdu marks them and other special files "notreg"; without the mode, every notreg entry is),
// and so is whatever the scan excluded.
bool counts_as_file(const ExportEntry& e);

// Builds a snapshot from entries in nested order (an export's reader, or a walk over another tree).
class SnapshotBuilder : public ExportVisitor {
public:
    SnapshotBuilder(Snapshot& s, std::size_t max_nodes, std::uint64_t max_size);
    std::string enter_dir(const ExportEntry& e) override;
    std::string file(const ExportEntry& e) override;
    std::string leave_dir() override { return leave(false); }
    // Ends a folder; `capped` when the source listed only its largest entries plus "[Other]".
    std::string leave(bool capped);

private:
    std::string count();
    struct Open {
        Snapshot::Node node;
        std::vector<Snapshot::Node> kids;
    };
    Snapshot& s_;
    std::size_t max_nodes_;
    std::uint64_t max_size_;
    std::size_t seen_ = 0;
    std::vector<Open> open_;
};

// Reads a whole export into a snapshot. At most `max_nodes` entries are kept; past that the read stops
// with an error rather than taking the machine's memory.
Expected<Snapshot> read_snapshot(ByteSource& src, std::size_t max_nodes = 50'000'000, const ExportLimits& limits = {});

// Feeds a snapshot to an export writer's calls, in nested order.
class ExportWriter;
void write_snapshot(const Snapshot& s, ExportWriter& w);

}  // namespace kelvara::interchange
