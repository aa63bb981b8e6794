// `kelvara scan --export`: every entry of the walk in ncdu's export format, checked against what ncdu
// 1.18 writes for the same tree, read back by ncdu and gdu, and read back by `kelvara show`.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "cli_run.h"
#include "interchange/ncdu_json.h"
#include "test_util.h"

namespace kelvara {
namespace {

namespace fs = std::filesystem;
using test::CliRun;
using test::drop_keys;
using test::q;
using test::run_kelvara;
using test::sh;
using test::TempDir;

// Every entry of an export by its path below the root, with what ncdu's own export also says of it
// (times, modes and devices of entries left out are not compared).
using Entries = std::map<std::string, std::string>;

class Collect : public interchange::ExportVisitor {
public:
    explicit Collect(Entries& out) : out_(out) {}
    std::string enter_dir(const interchange::ExportEntry& e) override {
        std::string path = path_.empty() ? std::string() : path_.back() + "/" + std::string(e.name);
        if (!path_.empty()) out_[path] = describe(e, true);
        path_.push_back(path);
        return {};
    }
    std::string file(const interchange::ExportEntry& e) override {
        out_[path_.back() + "/" + std::string(e.name)] = describe(e, false);
        return {};
    }
    std::string leave_dir() override {
        path_.pop_back();
        return {};
    }

private:
    static std::string describe(const interchange::ExportEntry& e, bool dir) {
        std::string s = dir ? "dir" : "file";
        s += " asize=" + std::to_string(e.asize) + " dsize=" + std::to_string(e.dsize);
        if (e.hlnkc) s += " hlnkc ino=" + std::to_string(e.ino) + " nlink=" + std::to_string(e.nlink);
        if (e.read_error) s += " read_error";
        if (e.excluded != interchange::Excluded::None) s += " excluded=" + std::to_string(int(e.excluded));
        if (e.notreg) s += " notreg";
        return s;
    }
    Entries& out_;
    std::vector<std::string> path_;
};

struct Read {
    Entries entries;
    std::string root;
    std::string error;
};
Read read_export_file(const std::string& file) {
    Read r;
    auto src = interchange::open_export_source(file);
    if (!src) return Read{{}, {}, src.error()};
    Collect c(r.entries);
    struct Root : interchange::ExportVisitor {
        Collect& c;
        std::string& root;
        Root(Collect& cc, std::string& rr) : c(cc), root(rr) {}
        std::string enter_dir(const interchange::ExportEntry& e) override {
            if (root.empty()) root.assign(e.name);
            return c.enter_dir(e);
        }
        std::string file(const interchange::ExportEntry& e) override { return c.file(e); }
        std::string leave_dir() override { return c.leave_dir(); }
    } v(c, r.root);
    auto meta = interchange::read_export(*src.value(), v);
    if (!meta) r.error = meta.error();
    return r;
}

std::string as_nobody(const std::string& cmd) { return "setpriv --reuid=65534 --regid=65534 --clear-groups " + cmd; }
bool can_drop_privileges() { return geteuid() == 0 && sh(as_nobody("true")) == 0; }

// A tree with everything an export marks in its own way: a folder above the 500-entry trim below another, a
// hard-linked pair holding real blocks, a sparse file, a name that is not UTF-8, one left out by a
// pattern, and in "odd" an empty folder, a folder its reader may not list, a symbolic link and a fifo (all
// of no size: at the top, entries of equal size may be listed in another order than the walk met them).
void make_fixture(const TempDir& t) {
    // Long names: the folder's share outgrows what a share keeps in memory, and waits in the temporary file.
    for (int i = 0; i < 520; ++i) t.file("r/a/wide/" + std::string(120, 'w') + std::to_string(i) + ".jpg", 100 + i);
    t.file("r/a/b/c/deep.txt", 1234);
    t.file("r/sparse.img", 3'000'000);
    { std::ofstream(t / "r/data.bin") << std::string(10'000, 'd'); }
    ::link((t / "r/data.bin").c_str(), (t / "r/a/data-link.bin").c_str());
    t.file(std::string("r/bad\xff name.txt"), 7);
    t.dir("r/odd/empty");
    t.file("r/odd/locked/inner/secret.txt", 50);
    fs::permissions(t / "r/odd/locked", fs::perms::owner_all);  // 0700, owned by root
    t.file("r/skipme/x.txt", 99);
    ::symlink("../data.bin", (t / "r/odd/sym").c_str());
    ::mkfifo((t / "r/odd/fifo").c_str(), 0644);
}

// A folder anybody may write to, for the exports written as another user.
std::string open_dir(const TempDir& t) {
    std::string d = t.dir("out");
    fs::permissions(d, fs::perms::all);
    return d;
}

TEST(CliExport, EveryEntryAsNcduWritesItAndBothPeersReadItBack) {
    if (!can_drop_privileges()) GTEST_SKIP() << "needs root and setpriv to scan as another user";
    TempDir t;
    make_fixture(t);
    std::string root = t / "r", out = open_dir(t);
    std::string ours = out + "/ours.json", theirs = out + "/theirs.json", again = out + "/again.json", log;
    ASSERT_EQ(
        sh(as_nobody(std::string(KELVARA_EXE) + " scan " + q(root) + " --exclude skipme --export " + q(ours)), &log), 0)
        << log;
    ASSERT_EQ(sh(as_nobody("ncdu --ignore-config -0 --exclude skipme -o " + q(theirs) + " " + q(root)), &log), 0)
        << log;
    Read a = read_export_file(ours), b = read_export_file(theirs);
    ASSERT_EQ(a.error, "");
    ASSERT_EQ(b.error, "");
    EXPECT_EQ(a.root, root);
    EXPECT_EQ(a.entries.size(), 520u + 15u);
    EXPECT_EQ(a.entries, b.entries);
    EXPECT_NE(a.entries["/odd/locked"].find("read_error"), std::string::npos);

    // ncdu reads ours and writes it again unchanged; gdu sums what it reads (it gives each folder 4096
    // bytes of its own, counts a hard-linked file once, and the link by its length too).
    ASSERT_EQ(sh("ncdu --ignore-config -0 -f " + q(ours) + " -o " + q(again), &log), 0) << log;
    Read c = read_export_file(again);
    ASSERT_EQ(c.error, "");
    EXPECT_EQ(c.entries, a.entries);
    std::uint64_t sum = 0;
    std::set<std::string> linked;
    for (const auto& [path, what] : a.entries) {
        auto ino = what.find(" ino=");
        if (what.starts_with("dir")) sum += 4096;
        else if (ino == std::string::npos || linked.insert(what.substr(ino)).second)
            sum += std::stoull(what.substr(what.find("asize=") + 6));
    }
    ASSERT_EQ(sh("gdu -n -p -a -s --no-prefix -f " + q(ours), &log), 0) << log;
    EXPECT_EQ(std::stoull(log), sum + 4096) << log;
}

std::string without_timings(std::string s) {
    for (const char* key : {"Elapsed:", "Blocked:"}) {
        auto a = s.find(key);
        if (a != std::string::npos) s.erase(a, s.find('\n', a) - a);
    }
    return s;
}

TEST(CliExport, ShowOfTheExportIsWhatTheScanShows) {
    TempDir t, io;
    make_fixture(t);
    std::string root = t / "r", out = open_dir(t);
    const bool nobody = can_drop_privileges();
    auto run = [&](const std::string& args, std::string& got) {
        std::string cmd = std::string(KELVARA_EXE) + " " + args + " 2>/dev/null";
        return sh(nobody ? as_nobody(cmd) : cmd, &got);
    };
    for (const std::string& file : {out + "/s.json", out + "/s.json.zst"}) {
        SCOPED_TRACE(file);
        std::string scan_json, scan_text, show_json, show_text;
        const std::string opts = q(root) + " --exclude skipme";
        ASSERT_EQ(run("scan " + opts + " --json --export " + q(file), scan_json), 0) << scan_json;
        ASSERT_EQ(run("scan " + opts, scan_text), 0) << scan_text;
        ASSERT_EQ(run("show " + q(file) + " --json", show_json), 0) << show_json;
        ASSERT_EQ(run("show " + q(file), show_text), 0) << show_text;
        Json want = Json::parse(scan_json), got = Json::parse(show_json);
        // Times differ only where an export has none: the creation time.
        drop_keys(want, {"created"});
        drop_keys(got, {"created"});
        EXPECT_EQ(got["tree"], want["tree"]);
        EXPECT_EQ(without_timings(show_text), without_timings(scan_text));
        if (nobody) {
            EXPECT_NE(show_text.find("Unreadable: 1"), std::string::npos) << show_text;
        }
        EXPECT_NE(show_text.find("Excluded: 1"), std::string::npos) << show_text;
    }
    // The compressed export is zstd's own format, and holds what the plain one holds.
    std::string unpacked = out + "/unpacked.json", log;
    ASSERT_EQ(sh("zstd -q -d -f -o " + q(unpacked) + " " + q(out + "/s.json.zst"), &log), 0) << log;
    EXPECT_EQ(read_export_file(unpacked).entries, read_export_file(out + "/s.json").entries);
}

TEST(CliExport, StandardOutputHoldsTheExportAndTheReportGoesToStandardError) {
    TempDir t, io;
    t.file("r/a.txt", 10);
    t.file("r/d/b.txt", 20);
    CliRun r = run_kelvara({"scan", t / "r", "--export", "-"}, io);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("[1,2,{\"progname\":\"kelvara\",\"progver\":\"")) << r.out;
    EXPECT_NE(r.err.find("Total:    30 B"), std::string::npos) << r.err;
    std::string file = io / "stdout.json";
    { std::ofstream(file) << r.out; }
    Read got = read_export_file(file);
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.entries.size(), 3u);
    // Relative paths are written in full.
    std::string log;
    ASSERT_EQ(sh("cd " + q(t.str()) + " && " + KELVARA_EXE + " scan r --export rel.json", &log), 0) << log;
    EXPECT_EQ(read_export_file(t / "rel.json").root, fs::canonical(t / "r").string());
}

TEST(CliExport, AFileThatCannotBeWrittenIsNamedAndNothingIsLeft) {
    TempDir t, io;
    t.file("r/a.txt", 10);
    t.dir("target-is-a-folder");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"scan", t / "r", "--export", t / "missing/x.json"},
         1,
         "Cannot write the scan export \"" + t / "missing/x.json" + "\": No such file or directory"},
        {{"scan", t / "r", "--export", t / "target-is-a-folder"},
         1,
         "Cannot write the scan export \"" + t / "target-is-a-folder" + "\": it is not a regular file"},
        {{"scan", t / "nowhere", "--export", t / "x.json"}, 1, "Path does not exist"},
        {{"scan", t / "r", "--export", "-", "--json"}, 2, "both write to standard output"},
        {{"scan", t / "r", "--export"}, 2, "usage: kelvara scan"},
    };
    for (const auto& c : cases) {
        CliRun r = run_kelvara(c.args, io);
        EXPECT_EQ(r.status, c.status) << c.args.back() << "\n" << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // A folder it may not write to, as another user: the error, and no file of any name left there.
    if (can_drop_privileges()) {
        std::string log;
        EXPECT_EQ(
            sh(as_nobody(std::string(KELVARA_EXE) + " scan " + q(t / "r") + " --export " + q(t / "x.json")), &log), 1);
        EXPECT_NE(log.find("Cannot write the scan export \"" + t / "x.json" + "\": Permission denied"),
                  std::string::npos)
            << log;
    }
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(t.path())) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"r", "target-is-a-folder"}));
}

TEST(CliExport, FoldersOnOtherFileSystemsAreMarkedAsNcduMarksThem) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
    TempDir t;
    t.file("r/data/x.bin", 100);
    t.dir("r/mem");
    t.dir("r/kernel");
    std::string root = t / "r", log;
    auto mounted = [&](const std::string& then) {
        return "unshare -m --propagation private sh -c " +
               q("mount -t tmpfs tmpfs " + root + "/mem && mount -t proc proc " + root + "/kernel && " + then);
    };
    if (sh(mounted("true"), &log) != 0) GTEST_SKIP() << "mounts are not permitted here: " << log;
    for (bool one_fs : {false, true}) {
        SCOPED_TRACE(one_fs);
        std::string file = t / (one_fs ? "x.json" : "plain.json");
        ASSERT_EQ(
            sh(mounted(std::string(KELVARA_EXE) + " scan " + root + (one_fs ? " -x" : "") + " --export " + file), &log),
            0)
            << log;
        Read r = read_export_file(file);
        ASSERT_EQ(r.error, "");
        const std::string other = "dir asize=0 dsize=0 excluded=" + std::to_string(int(interchange::Excluded::OtherFs));
        const std::string kernel =
            "dir asize=0 dsize=0 excluded=" + std::to_string(int(interchange::Excluded::KernelFs));
        // One file system: neither is entered, whatever it holds.
        EXPECT_EQ(r.entries["/kernel"], one_fs ? other : kernel);
        if (one_fs) {
            EXPECT_EQ(r.entries["/mem"], other);
        } else {
            EXPECT_EQ(r.entries["/mem"].find("excluded"), std::string::npos) << r.entries["/mem"];
        }
        EXPECT_EQ(r.entries.count("/data/x.bin"), 1u);
    }
}

}  // namespace
}  // namespace kelvara
