// `kelvara show` and `kelvara compare` against the real executable, with ncdu 1.18 and gdu 5.22 as the
// peers that write and read the same export format.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "cli_run.h"
#include "interchange/export_writer.h"
#include "interchange/snapshot.h"
#include "test_util.h"

namespace kelvara {
namespace {

using test::CliRun;
using test::drop_keys;
using test::q;
using test::run_kelvara;
using test::sh;
using test::TempDir;

std::string without_elapsed(std::string s) {
    auto a = s.find("Elapsed:");
    auto b = s.find('\n', a);
    if (a != std::string::npos) s.erase(a, b - a);
    return s;
}

// A tree with what exports carry in their own way: nesting, a folder above the 500-entry trim, a
// hard-linked pair, a symbolic link, a name that is not UTF-8 and an empty folder.
void make_fixture(const TempDir& t) {
    t.file("r/a/big.mp4", 5'000'000);
    t.file("r/a/b/c/deep.txt", 1234);
    t.file("r/notes.md", 99);
    for (int i = 0; i < 520; ++i) t.file("r/many/f" + std::to_string(i) + ".jpg", 100 + i);
    t.dir("r/empty");
    ::link((t / "r/notes.md").c_str(), (t / "r/a/notes-link.md").c_str());
    ::symlink("notes.md", (t / "r/sym").c_str());
    t.file(std::string("r/bad\xff name.txt"), 7);
}

TEST(CliShow, NcduAndGduExportsShowWhatTheScanShows) {
    TempDir t, io;
    make_fixture(t);
    std::string root = t / "r";
    std::string ncdu = t / "ncdu.json", gdu = t / "gdu.json", zst = t / "ncdu.json.zst";
    ASSERT_EQ(sh("ncdu -0 -o " + q(ncdu) + " " + q(root)), 0);
    ASSERT_EQ(sh("gdu -n -p -o " + q(gdu) + " " + q(root)), 0);
    ASSERT_EQ(sh("zstd -q -o " + q(zst) + " " + q(ncdu)), 0);

    CliRun scan = run_kelvara({"scan", root, "--json"}, io);
    ASSERT_EQ(scan.status, 0) << scan.err;
    Json want = Json::parse(scan.out);
    // Times differ between a scan and an export (ncdu writes none without -e), everything else must not.
    drop_keys(want, {"created", "modified"});
    CliRun scan_text = run_kelvara({"scan", root}, io);
    for (const std::string& file : {ncdu, gdu, zst}) {
        SCOPED_TRACE(file);
        CliRun r = run_kelvara({"show", file, "--json"}, io);
        ASSERT_EQ(r.status, 0) << r.err;
        Json got = Json::parse(r.out);
        EXPECT_EQ(got["blocked_time_ms"], 0);
        drop_keys(got, {"created", "modified"});
        if (file == gdu) {
            Json plain = want;
            // gdu's export holds no link counts, so a file read from it cannot know it has other names; and it
            // writes names as text, so a name that is not UTF-8 has lost its bytes there.
            drop_keys(plain, {"hard_linked", "pathBytes"});
            drop_keys(got, {"hard_linked"});
            EXPECT_EQ(got, plain);
        } else {
            EXPECT_EQ(got, want);
        }
        CliRun text = run_kelvara({"show", file}, io);
        ASSERT_EQ(text.status, 0) << text.err;
        EXPECT_EQ(without_elapsed(text.out),
                  without_elapsed(scan_text.out)
                      .replace(without_elapsed(scan_text.out).find("Blocked:"), std::string::npos, "Blocked:  0 ms\n"));
    }
    // Standard input works too.
    std::string out;
    EXPECT_EQ(sh(std::string(KELVARA_EXE) + " show - --json < " + q(zst), &out), 0) << out;
}

// Reads a fixture with ncdu, writes it with our writer, and has both peers read our file back.
TEST(CliShow, PeersReadOurExportBack) {
    TempDir t, io;
    make_fixture(t);
    std::string root = t / "r", theirs = t / "theirs.json";
    ASSERT_EQ(sh("ncdu -0 -o " + q(theirs) + " " + q(root)), 0);
    auto src = interchange::open_export_source(theirs);
    ASSERT_TRUE(src);
    auto snap = interchange::read_snapshot(*src.value());
    ASSERT_TRUE(snap) << snap.error();
    for (std::string name : {"ours.json", "ours.json.zst"}) {
        SCOPED_TRACE(name);
        auto w = interchange::ExportWriter::open(t / name, "kelvara", "test", 1'800'000'000);
        ASSERT_TRUE(w) << w.error();
        interchange::write_snapshot(snap.value(), *w.value());
        ASSERT_TRUE(w.value()->finish());
        std::string plain = t / name;
        if (name.ends_with(".zst")) {
            // ncdu 1.18 and gdu 5.22 read plain JSON; ncdu 2.7 reads this zstd stream as zstd writes it.
            plain = t / "ours-unpacked.json";
            ASSERT_EQ(sh("zstd -q -d -f -o " + q(plain) + " " + q(t / name)), 0);
        }
        // ncdu reads it and writes it out again; we read that with the same totals.
        std::string again = t / "again.json", out;
        ASSERT_EQ(sh("ncdu -0 -f " + q(plain) + " -o " + q(again), &out), 0) << out;
        CliRun a = run_kelvara({"show", again, "--json"}, io), b = run_kelvara({"scan", root, "--json"}, io);
        ASSERT_EQ(a.status, 0) << a.err;
        EXPECT_EQ(Json::parse(a.out)["tree"]["size"], Json::parse(b.out)["tree"]["size"]);
        EXPECT_EQ(Json::parse(a.out)["tree"]["file_count"], Json::parse(b.out)["tree"]["file_count"]);
        // gdu sums the apparent sizes it read, and gives every folder (the root too) 4096 bytes of its
        // own on import whatever the file says.
        ASSERT_EQ(sh("gdu -n -p -a -s --no-prefix -f " + q(plain), &out), 0) << out;
        const Json tree = Json::parse(b.out)["tree"];
        std::uint64_t expected =
            tree["size"].get<std::uint64_t>() + 4096 * (tree["dir_count"].get<std::uint64_t>() + 1);
        EXPECT_EQ(std::stoull(out), expected) << out;
    }
}

TEST(CliShow, BadExportsAndUsage) {
    TempDir t, io;
    std::string empty = t.file("empty.json", 0);
    std::string text = t / "text.json";
    { std::ofstream(text) << "[1,2,{},[{\"name\":\"/x\"},{\"name\":\"a/b\"}]]"; }
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"show", t / "missing.json"}, 1, "Cannot read the scan export \"" + t / "missing.json" + "\": No such file"},
        {{"show", empty}, 1, "Cannot read the scan export \"" + empty + "\": the file is empty"},
        {{"show", text, "--json"}, 1, "a name holds a \"/\""},
        {{"show", t.str()}, 1, "Cannot read the scan export"},
        {{"show"}, 2, "usage: kelvara show"},
        {{"show", "a", "b"}, 2, "usage: kelvara show"},
        {{"compare", empty, t.str()}, 1, "the file is empty"},
        {{"compare", t.str(), t / "missing"}, 1, "missing"},
        {{"compare", t.str()}, 2, "usage: kelvara compare"},
        {{"compare", "-", "-"}, 2, "only one side"},
    };
    for (const auto& c : cases) {
        CliRun r = run_kelvara(c.args, io);
        EXPECT_EQ(r.status, c.status) << c.args.back() << "\n" << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

TEST(CliCompare, AFixtureChangedInKnownWays) {
    TempDir t, io;
    t.file("r/grows.bin", 1000);
    t.file("r/shrinks.bin", 5000);
    t.file("r/same.txt", 10);
    t.file("r/old/x.txt", 300);
    t.file("r/old/y.txt", 200);
    std::string root = t / "r", before = t / "before.json";
    ASSERT_EQ(sh("ncdu -0 -o " + q(before) + " " + q(root)), 0);
    t.file("r/grows.bin", 4000);
    t.file("r/shrinks.bin", 4500);
    std::filesystem::remove_all(t / "r/old");
    t.file("r/fresh/new.mp4", 2000);
    std::string after = t / "after.json.zst";
    ASSERT_EQ(sh("gdu -n -p -o - " + q(root) + " | zstd -q -o " + q(after)), 0);

    for (const std::string& now : {root, after}) {
        SCOPED_TRACE(now);
        CliRun r = run_kelvara({"compare", before, now, "--json"}, io);
        ASSERT_EQ(r.status, 0) << r.err;
        Json j = Json::parse(r.out);
        EXPECT_EQ(j["old"]["size"], 6510);
        EXPECT_EQ(j["new"]["size"], 10510);
        EXPECT_EQ(j["old"]["source"], "export");
        EXPECT_EQ(j["new"]["source"], now == root ? "scan" : "export");
        EXPECT_EQ(j["total_delta"], 4000);
        Json want = Json::parse(R"([
            {"path": "R/grows.bin", "old_size": 1000, "new_size": 4000, "delta": 3000, "status": "grown"},
            {"path": "R/fresh", "old_size": 0, "new_size": 2000, "delta": 2000, "status": "new"},
            {"path": "R/old", "old_size": 500, "new_size": 0, "delta": -500, "status": "removed"},
            {"path": "R/shrinks.bin", "old_size": 5000, "new_size": 4500, "delta": -500, "status": "shrunk"}])");
        for (auto& c : want) c["path"] = root + c["path"].get<std::string>().substr(1);
        EXPECT_EQ(j["changes"], want) << j["changes"].dump(1);
    }
    CliRun text = run_kelvara({"compare", before, root}, io);
    ASSERT_EQ(text.status, 0) << text.err;
    for (const std::string& want :
         {std::string("Change:   +4 KB (+4,000 bytes)"), std::string("Largest changes (4 of 4):"),
          std::string("+3 KB  grown   ") + root + "/grows.bin  (1 KB -> 4 KB)",
          std::string("removed ") + root + "/old/", std::string("(export ")})
        EXPECT_NE(text.out.find(want), std::string::npos) << want << "\n" << text.out;
}

}  // namespace
}  // namespace kelvara
