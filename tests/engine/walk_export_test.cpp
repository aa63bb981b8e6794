// A scan that writes its export while it walks: many folders finishing on many threads at once, their shares
// nested, spilled and written out in order. Read back, the export holds what the walk counted. This suite
// also runs under ThreadSanitizer, which is where a fault in the export's locking would show.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "interchange/export_writer.h"
#include "interchange/ncdu_json.h"
#include "interchange/scan_export.h"
#include "interchange/snapshot.h"
#include "interchange/walk_export.h"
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

// ---- the export's shares driven directly, as the walk drives them, without a file system ----

using interchange::ExportFolder;
using interchange::Mark;
using interchange::WalkExport;

EntryMeta dir_meta(std::uint32_t n) {
    EntryMeta m;
    m.mode = S_IFDIR | 0755;
    m.size = m.disk = 4096;
    m.modified = 1700000000 + n;
    m.dev = 1;
    return m;
}
EntryMeta file_meta(std::uint32_t n) {
    EntryMeta m;
    m.mode = S_IFREG | 0644;
    m.size = 1000 + n;
    m.disk = 4096;
    m.ino = n;
    m.modified = 1700000000 + n;
    m.dev = 1;
    return m;
}
std::string long_name(char c, std::size_t n) { return std::string(200, c) + "-" + std::to_string(n); }

// A chain `depth` folders deep with long names and a file every 97 levels: past the first few hundred
// levels every share is handed on whole, and each level adds a header and a "]" to the rest.
void chain(WalkExport& x, ExportFolder& top, std::uint32_t depth, char c) {
    std::vector<std::unique_ptr<ExportFolder>> open;
    ExportFolder* parent = &top;
    for (std::uint32_t level = 1; level <= depth; ++level) {
        auto f = x.open(*parent, long_name(c, level), dir_meta(level));
        if (level % 97 == 0) x.entry(*f, "f.bin", file_meta(level), Mark::None);
        parent = f.get();
        open.push_back(std::move(f));
    }
    while (!open.empty()) {
        auto f = std::move(open.back());
        open.pop_back();
        x.close(std::move(f), open.empty() ? top : *open.back());
    }
}

// 40 folders below one, holding from 3 to 1,200 files each (shares below and above what stays in memory)
// and three subfolders each, all open at once and finishing in a shuffled order; folders shown without
// their contents and entries left out between them.
void wide(WalkExport& x, ExportFolder& root) {
    x.entry(root, "loose.txt", file_meta(1), Mark::None);
    auto top = x.open(root, "top", dir_meta(2));
    x.entry(*top, "skipped", file_meta(3), Mark::Pattern);
    std::vector<std::unique_ptr<ExportFolder>> mids;
    for (std::uint32_t i = 0; i < 40; ++i) {
        auto mid = x.open(*top, "mid-" + std::to_string(i), dir_meta(i));
        const std::uint32_t files = i % 3 == 0 ? 1200 : i % 3 == 1 ? 3 : 300;
        for (std::uint32_t k = 0; k < files; ++k)
            x.entry(*mid, "file-" + std::to_string(k) + ".bin", file_meta(k), k % 50 ? Mark::None : Mark::Unreadable);
        std::vector<std::unique_ptr<ExportFolder>> leaves;
        for (std::uint32_t j = 0; j < 3; ++j) {
            leaves.push_back(x.open(*mid, "leaf-" + std::to_string(j), dir_meta(j)));
            for (std::uint32_t k = 0; k < (i + j) * 40; ++k)
                x.entry(*leaves.back(), "f" + std::to_string(k), file_meta(k), Mark::None);
        }
        x.closed_folder(*mid, "mnt", dir_meta(9), Mark::OtherFs);
        for (std::uint32_t j = 3; j-- > 0;) x.close(std::move(leaves[j]), *mid);
        mids.push_back(std::move(mid));
    }
    for (std::uint32_t i = 0; i < 40; ++i) x.close(std::move(mids[(i * 7) % 40]), *top);
    x.close(std::move(top), root);
    chain(x, root, 300, 'r');
}

struct Written {
    std::string bytes;
    interchange::WalkExportCounts counts;
    std::uintmax_t written_during_walk = 0;  // bytes in the output's file when the walk ended
};

// The export `drive` makes, its shares waiting in a temporary file in `spill_dir` (or in memory when no
// file can be made there). `hold`: written out only after the walk.
Written write_export(const std::string& file, const std::string& spill_dir,
                     const std::function<void(WalkExport&, ExportFolder&)>& drive, bool hold = false) {
    auto w = interchange::ExportWriter::open(file, "kelvara", "test", 1);
    EXPECT_TRUE(w) << w.error();
    if (!w) return {};
    interchange::ExportEntry root;
    root.name = "/scanned";
    root.is_dir = true;
    root.dev = 1;
    w.value()->root(root);
    Written out;
    {
        WalkExport x(*w.value(), spill_dir, hold);
        auto top = x.open_root(1);
        drive(x, *top);
        x.close_root(std::move(top));
        // The writer's file sits beside the output under a temporary name until finished.
        const auto dir = std::filesystem::path(file).parent_path();
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().filename().string().starts_with(std::filesystem::path(file).filename().string() + ".partial"))
                out.written_during_walk += e.file_size();
        x.write_held();
        EXPECT_EQ(x.error(), "");
        out.counts = x.counts();
    }
    auto done = w.value()->finish();
    EXPECT_TRUE(done) << done.error();
    std::ifstream in(file, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    out.bytes = ss.str();
    return out;
}

class Tally : public interchange::ExportVisitor {
public:
    std::string enter_dir(const interchange::ExportEntry&) override {
        ++dirs;
        deepest = std::max(deepest, ++depth);
        return {};
    }
    std::string file(const interchange::ExportEntry&) override {
        ++files;
        return {};
    }
    std::string leave_dir() override {
        --depth;
        return {};
    }
    std::uint64_t dirs = 0, files = 0, depth = 0, deepest = 0;
};

std::size_t first_difference(const std::string& a, const std::string& b) {
    return static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
}

TEST(WalkExportShares, SharesReadBackFromTheTemporaryFileGiveTheSameBytesAsSharesKeptInMemory) {
    struct Case {
        const char* what;
        std::function<void(WalkExport&, ExportFolder&)> drive;
        std::uint64_t dirs, files, deepest;
    };
    const Case cases[] = {
        {"a chain 20,000 folders deep", [](WalkExport& x, ExportFolder& r) { chain(x, r, 20000, 'd'); }, 20001,
         20000 / 97, 20001},
        // Files: 2 beside the folders, 14 x 1,200 + 13 x 3 + 13 x 300 in them, 40 x (i + j) in each leaf, 3 in
        // the chain.
        {"wide folders finishing out of order", wide, 1 + 1 + 40 * 5 + 300, 2 + 20739 + 98400 + 3, 301},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        const Written spilled = write_export(t / "a.json", t.str(), c.drive);
        const Written kept = write_export(t / "b.json", t / "no-such-folder", c.drive);
        EXPECT_GT(spilled.counts.file_writes, 0u);
        EXPECT_EQ(kept.counts.file_writes, 0u);
        EXPECT_GT(spilled.written_during_walk, 0u) << "written out as the walk goes";
        ASSERT_EQ(spilled.bytes.size(), kept.bytes.size());
        EXPECT_TRUE(spilled.bytes == kept.bytes)
            << "first difference at byte " << first_difference(spilled.bytes, kept.bytes);
        // Asked to wait until after the walk: the same bytes, none written while walking; without a temporary
        // file to wait in it is written as the walk goes, so memory never holds it all.
        struct Held {
            const char* name;
            std::string spill;
            bool waits;
        };
        for (const Held& h : {Held{"c.json", t.str(), true}, Held{"d.json", t / "no-such-folder", false}}) {
            const Written held = write_export(t / h.name, h.spill, c.drive, true);
            EXPECT_EQ(held.written_during_walk == 0, h.waits) << h.name;
            EXPECT_TRUE(held.bytes == kept.bytes)
                << h.name << ": first difference at byte " << first_difference(held.bytes, kept.bytes);
        }

        Tally tally;
        auto src = interchange::memory_source(spilled.bytes);
        auto read = interchange::read_export(*src, tally);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(tally.dirs, c.dirs);
        EXPECT_EQ(tally.files, c.files);
        EXPECT_EQ(tally.deepest, c.deepest);
    }
}

// Each level of a deep chain hands on a share that holds every level below it. Handing it on must cost the
// same at any depth, and the small texts each level adds must reach the temporary file in few writes.
TEST(WalkExportShares, ADeepChainCostsTheSameAtEveryLevel) {
    TempDir t;
    for (const std::uint32_t depth : {5000u, 20000u}) {
        SCOPED_TRACE(depth);
        const Written w =
            write_export(t / "chain.json", t.str(), [&](WalkExport& x, ExportFolder& r) { chain(x, r, depth, 'd'); });
        EXPECT_LE(w.counts.parts_handed, depth);
        // About 260 bytes a level; a write or read per level would be tens of thousands.
        const std::uint64_t bound = w.bytes.size() / (16 * 1024) + 8;
        EXPECT_LE(w.counts.file_writes, bound);
        EXPECT_LE(w.counts.file_reads, bound);
    }
}

// Many threads hand shares to the same folder at once, as the walk's threads do; the small texts of all
// of them share the runs written to the temporary file.
TEST(WalkExportShares, SharesHandedOnFromManyThreadsAtOnceAreAllWrittenOut) {
    TempDir t;
    constexpr std::uint32_t kThreads = 4, kEach = 12, kDepth = 400;
    const Written w = write_export(t / "threads.json", t.str(), [&](WalkExport& x, ExportFolder& root) {
        auto top = x.open(root, "top", dir_meta(1));
        std::vector<std::unique_ptr<ExportFolder>> subs;
        for (std::uint32_t i = 0; i < kThreads * kEach; ++i)
            subs.push_back(x.open(*top, "sub-" + std::to_string(i), dir_meta(i)));
        std::vector<std::thread> threads;
        for (std::uint32_t n = 0; n < kThreads; ++n)
            threads.emplace_back([&, n] {
                for (std::uint32_t i = n * kEach; i < (n + 1) * kEach; ++i) {
                    chain(x, *subs[i], kDepth, static_cast<char>('a' + n));
                    x.close(std::move(subs[i]), *top);
                }
            });
        for (auto& th : threads) th.join();
        x.close(std::move(top), root);
    });
    Tally tally;
    auto src = interchange::memory_source(w.bytes);
    auto read = interchange::read_export(*src, tally);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(tally.dirs, 2 + kThreads * kEach * (1 + kDepth));
    EXPECT_EQ(tally.files, kThreads * kEach * (kDepth / 97));
    EXPECT_EQ(tally.deepest, 3 + kDepth);
}

}  // namespace
}  // namespace kelvara
