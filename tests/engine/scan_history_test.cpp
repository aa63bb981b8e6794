// The kept scans' rules: which go when the history is pruned, and which names are ours.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

#include "interchange/ncdu_json.h"
#include "saved_scans.h"
#include "scan_history.h"
#include "test_util.h"

namespace kelvara {
namespace {

// Scans as "root@taken_at:bytes"; returns the ones that go, as the same text.
std::set<std::string> pruned(const std::vector<std::string>& given, HistoryLimits limits) {
    std::vector<KeptScan> scans;
    for (const auto& g : given) {
        KeptScan k;
        // The first '@' and the first ':' split the text, so a root may hold neither: "a@1:40"
        // gives key "a", time 1 and 40 bytes. A number that does not parse makes std::stoull
        // throw.
        auto at = g.find('@'), colon = g.find(':');
        k.key = g.substr(0, at);
        k.taken_at = std::stoull(g.substr(at + 1, colon - at - 1));
        k.bytes = std::stoull(g.substr(colon + 1));
        // The whole text stands in for the file name, so a pruned index can be turned back into
        // the case's own wording.
        k.file = g;
        scans.push_back(k);
    }
    std::set<std::string> out;
    // scans_to_prune answers with indices into the list; collecting into a set makes the order of
    // removal irrelevant to the comparison.
    for (auto i : scans_to_prune(scans, limits)) out.insert(scans[i].file);
    return out;
}

TEST(ScanHistoryPrune, KeepsTheNewestOfEachFolderThenRemovesTheOldestUntilTheRestFit) {
    struct Case {
        const char* what;
        std::vector<std::string> scans;
        // Scans kept per folder first, then the bytes all kept scans may take together.
        HistoryLimits limits;
        std::set<std::string> gone;
    };
    // In the folder limit case a@1 goes first, leaving 30 + 60 = 90 of 100; were it still counted,
    // the total would be 150 and more would go.
    const std::vector<Case> cases = {
        {"within both limits", {"a@1:10", "a@2:10", "b@3:10"}, {2, 100}, {}},
        {"per folder, in any listing order", {"a@3:1", "a@1:1", "b@2:1", "a@2:1"}, {2, 100}, {"a@1:1"}},
        {"the total: oldest first, whatever their folder", {"a@1:40", "b@2:40", "a@3:40"}, {5, 100}, {"a@1:40"}},
        {"exactly full stays", {"a@1:50", "b@2:50"}, {5, 100}, {}},
        // A small old one does not stay when a newer one did not fit: the oldest go first.
        {"nothing older than one that did not fit", {"a@1:1", "b@2:200", "c@3:50"}, {5, 100}, {"a@1:1", "b@2:200"}},
        {"scans over the folder limit do not count in the total", {"a@1:60", "a@2:60", "b@3:30"}, {1, 100}, {"a@1:60"}},
        {"one larger than the whole limit goes too", {"a@1:500"}, {5, 100}, {"a@1:500"}},
    };
    for (const auto& c : cases) EXPECT_EQ(pruned(c.scans, c.limits), c.gone) << c.what;
}

TEST(ScanHistoryNames, OnlyOurKeptNamesAreRead) {
    const std::string key = root_key("/home/u");
    ASSERT_EQ(key.size(), 16u);
    // The key follows the path's text as given: a trailing slash is enough to make another key.
    EXPECT_NE(key, root_key("/home/u/"));
    ScanHistory h("/data/scans");
    const std::string kept = h.kept_file(1700000000123, "/home/u", 4096);
    EXPECT_EQ(kept, "/data/scans/scan-1700000000123-" + key + "-4096.json.zst");
    // The parser takes the bare name, so the folder is cut off first.
    auto parsed = parse_kept_name(kept.substr(kept.rfind('/') + 1));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->taken_at, 1700000000123u);
    EXPECT_EQ(parsed->total, 4096u);
    EXPECT_EQ(parsed->key, key);
    // Each name breaks one rule: no .zst, upper-case hex, a 15-digit key, an empty time, a suffix
    // after the extension, a prefix, and a total too large for 64 bits.
    for (const char* other :
         {"scan-1-0123456789abcdef-5.json", "scan-1-0123456789ABCDEF-5.json.zst", "scan-1-0123456789abcde-5.json.zst",
          "scan--0123456789abcdef-5.json.zst", "scan-1-0123456789abcdef-5.json.zst.partial-abcdef",
          "xscan-1-0123456789abcdef-5.json.zst", "scan-1-0123456789abcdef-99999999999999999999.json.zst"})
        EXPECT_FALSE(parse_kept_name(other)) << other;
}

class CountFiles : public interchange::ExportVisitor {
public:
    std::string enter_dir(const interchange::ExportEntry&) override { return {}; }
    std::string file(const interchange::ExportEntry&) override {
        ++files;
        return {};
    }
    std::string leave_dir() override { return {}; }
    std::uint64_t files = 0;
};

// A kept scan's export is written after the scan replies. Whatever reads it right after the reply, from
// other threads (the history, the shown scan's export, a comparison), sees it whole; nothing is left half
// written in the folder.
TEST(KeptScans, WhatReadsAScanRightAfterItsReplyFindsItsExportWhole) {
    test::TempDir t;
    const std::string root = t.dir("root");
    for (int i = 0; i < 40; ++i) t.file("root/d" + std::to_string(i % 4) + "/f" + std::to_string(i), 100 + i);
    // The history lies beside the scanned root, not inside it, so kept exports never add to the
    // file counts below.
    ScanHistory history(t / "history");
    ScanResultState state;
    test::RecordingSink sink;
    const auto no_disk = [](const std::string&) { return Expected<DiskSpace>(DiskSpace{}); };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        t.file("root/more" + std::to_string(round), 7);
        // Round 1 is scanned but not kept: its export must still work, while the history stays as
        // round 0 left it.
        const bool keep = round != 1;
        auto r = start_kept_scan(state, sink, root, ScanOptions{}, ScanStop(), history, keep, "test", no_disk);
        // Checked before any thread starts, because a failed ASSERT returns at once and destroying
        // a joinable std::thread ends the process.
        ASSERT_TRUE(r) << r.error();
        std::vector<std::thread> readers;
        std::string exported[2];
        Expected<Json> exports[2] = {Json(nullptr), Json(nullptr)};
        for (int k = 0; k < 2; ++k)
            readers.emplace_back([&, k] {
                // k is captured by value since the loop moves on while the threads run; each
                // thread writes only its own slot, so the arrays need no lock.
                exported[k] = t / ("out" + std::to_string(k) + ".json");
                exports[k] = export_shown_scan(state, exported[k], "test");
            });
        // Called before the join on purpose: the listing competes with both exports for the scan
        // just replied.
        const Json listed = scan_history_json(history, root);
        for (auto& th : readers) th.join();
        const std::size_t kept_scans = round == 2 ? 2 : 1;
        ASSERT_EQ(listed.size(), kept_scans);
        if (keep) {
            // The listing is newest first, so the scan just kept is at the front.
            EXPECT_EQ(listed[0]["file"], r.value()["kept"]["file"]);
        }
        for (int k = 0; k < 2; ++k) {
            ASSERT_TRUE(exports[k]) << exports[k].error();
            auto src = interchange::open_export_source(exported[k]);
            ASSERT_TRUE(src) << src.error();
            CountFiles counted;
            ASSERT_TRUE(interchange::read_export(*src.value(), counted));
            // 40 files from the setup plus one added in each round so far: 41, 42, then 43.
            EXPECT_EQ(counted.files, 41u + static_cast<unsigned>(round));
        }
        std::size_t in_folder = 0;
        for (const auto& e : std::filesystem::directory_iterator(history.dir())) {
            // extension() looks at the last dot only, so a leftover ending in
            // ".zst.partial-abcdef" would show up as ".partial-abcdef".
            EXPECT_EQ(e.path().extension(), ".zst") << e.path();
            ++in_folder;
        }
        EXPECT_EQ(in_folder, kept_scans);
    }
}

// A small folder scans within a millisecond: each scan still gets its own time, so a rescan neither replaces
// the entry before it (same folder, same total) nor ties with it in the history's order.
TEST(KeptScans, ScansWithinOneMillisecondKeepAnEntryEach) {
    std::uint64_t prev = next_scan_time_ms();
    for (int i = 0; i < 1000; ++i) {
        // Many of these calls fall within the same millisecond, so a plain clock reading would
        // repeat and fail the strict comparison.
        const std::uint64_t next = next_scan_time_ms();
        ASSERT_GT(next, prev);
        prev = next;
    }
    test::TempDir t;
    const std::string root = t.dir("root");
    // Nothing changes between the two scans, so key and total are equal and only the time can keep
    // their file names apart.
    t.file("root/a", 5);
    ScanHistory history(t / "history");
    ScanResultState state;
    test::RecordingSink sink;
    const auto no_disk = [](const std::string&) { return Expected<DiskSpace>(DiskSpace{}); };
    Json kept[2];
    for (auto& k : kept) {
        auto r = start_kept_scan(state, sink, root, ScanOptions{}, ScanStop(), history, true, "test", no_disk);
        ASSERT_TRUE(r) << r.error();
        k = r.value()["kept"];
    }
    const Json listed = scan_history_json(history, root);
    ASSERT_EQ(listed.size(), 2u);
    // Newest first again: the second scan leads, which holds only if its time is strictly later.
    EXPECT_EQ(listed[0]["file"], kept[1]["file"]);
    EXPECT_EQ(listed[1]["file"], kept[0]["file"]);
    EXPECT_GT(listed[0]["taken_at"].get<std::uint64_t>(), listed[1]["taken_at"].get<std::uint64_t>());
}

}  // namespace
}  // namespace kelvara
