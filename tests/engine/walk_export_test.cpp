// A scan that writes its export while it walks: many folders finishing on many threads at once, their shares
// nested, spilled and written out in order. Read back, the export holds what the walk counted. This suite
// also runs under ThreadSanitizer, which is where a fault in the export's locking would show.
#include <gtest/gtest.h>

#include <string>

#include "interchange/ncdu_json.h"
#include "interchange/scan_export.h"
#include "interchange/snapshot.h"
#include "session.h"
#include "test_util.h"

namespace kelvara {
namespace {

using test::TempDir;

Expected<DiskSpace> no_disk_query(const std::string&) {
    return Expected<DiskSpace>::failure(ErrorCode::DiskSpaceFailed, "not asked");
}

struct Totals {
    std::uint64_t files = 0, dirs = 0;
};

Totals count(const interchange::Snapshot& s) {
    Totals t;
    for (const auto& n : s.nodes) (n.is_dir ? t.dirs : t.files) += 1;
    t.dirs -= 1;  // the scanned folder itself
    return t;
}

// 12 folders, each with 4 subfolders of 4 more, 30 files in every folder; and one folder of 700 files,
// more than the tree keeps.
class WideTree : public ::testing::Test {
protected:
    void SetUp() override {
        for (int a = 0; a < 12; ++a) {
            const std::string top = "home/top-" + std::to_string(a);
            fill(top, a);
            for (int b = 0; b < 4; ++b) {
                const std::string mid = top + "/mid-" + std::to_string(b);
                fill(mid, a + b);
                for (int c = 0; c < 4; ++c) fill(mid + "/leaf-" + std::to_string(c), a + b + c);
            }
        }
        for (int i = 0; i < 700; ++i) t.file("home/crowd/f-" + std::to_string(i) + ".dat", 10 + i);
        root = t / "home";
    }
    void fill(const std::string& dir, int seed) {
        for (int i = 0; i < 30; ++i) t.file(dir + "/file-" + std::to_string(i) + ".bin", 1000 * (seed + 1) + i);
    }
    TempDir t;
    std::string root;
};

TEST_F(WideTree, TheExportWrittenDuringTheWalkHoldsEveryEntryItCounted) {
    for (const std::string name : {"scan.json", "scan.json.zst"}) {
        SCOPED_TRACE(name);
        const std::string file = t / name;
        auto out = interchange::ScanExport::open(file, root, "test", 1);
        ASSERT_TRUE(out) << out.error();
        ScanOptions options;
        options.export_to = out.value()->walk();
        ScanResultState state;
        test::RecordingSink sink;
        ScanCounts counts;
        auto scanned = start_scan(state, sink, root, no_disk_query, &counts, &options);
        ASSERT_TRUE(scanned) << scanned.error();
        auto done = out.value()->finish();
        ASSERT_TRUE(done) << done.error();

        auto src = interchange::open_export_source(file);
        ASSERT_TRUE(src) << src.error();
        auto snap = interchange::read_snapshot(*src.value());
        ASSERT_TRUE(snap) << snap.error();
        const Totals seen = count(snap.value());
        EXPECT_EQ(seen.files, counts.files);
        EXPECT_EQ(seen.dirs, counts.dirs);
        EXPECT_EQ(seen.files, 12u * 21u * 30u + 700u);
        EXPECT_EQ(snap.value().root().size, scanned.value()["tree"]["size"].get<std::uint64_t>());
    }
}

}  // namespace
}  // namespace kelvara
