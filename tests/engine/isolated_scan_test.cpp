// Scans that need a process of their own: another user, a private bind mount, a folder made "/" by chroot.
#include <gtest/gtest.h>

#include "events.h"
#include "test_util.h"

namespace kelvara {
namespace {

using test::run_probe;
using test::TempDir;
namespace fs = std::filesystem;

// Exit status 77 becomes the JSON string "skip", which callers compare against before they look at
// any field. Any other nonzero status records a failure but still goes on to parse. Parsing runs
// with exceptions off, so malformed output gives a discarded value instead of throwing here.
Json probe_json(const std::vector<std::string>& args) {
    auto r = run_probe(args);
    if (r.status == 77) return Json("skip");
    EXPECT_EQ(r.status, 0) << r.out;
    return Json::parse(r.out, nullptr, false);
}

// The result points into arr, so it is valid only while the document that owns arr lives. It is
// null when no entry has the name, and the first match wins if there are several.
const Json* by_name(const Json& arr, const std::string& name) {
    for (const auto& c : arr)
        if (c["name"] == name) return &c;
    return nullptr;
}

TEST(IsolatedScan, UnreadableDirectoryIsAnEmptyFolderMarkedUnreadable) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to another user";
    TempDir t;
    t.file("r/open/a.txt", 10);
    t.file("r/closed/secret.txt", 1000);
    fs::permissions(t / "r/closed", fs::perms::owner_all);  // 0700, owned by root
    Json out = probe_json({"--as-nobody", "scan", t / "r", "--children", t / "r/closed"});
    if (out == "skip") GTEST_SKIP() << "cannot drop privileges here";
    const Json& tree = out["response"]["tree"];
    ASSERT_TRUE(tree.is_object()) << out.dump();
    const Json* closed = by_name(tree["children"], "closed");
    ASSERT_TRUE(closed);
    EXPECT_EQ((*closed)["is_dir"], true);
    // The 1000 bytes of secret.txt must not show up anywhere: the folder reports 0, and the root
    // total checked below is 10, from open/a.txt alone.
    EXPECT_EQ((*closed)["size"], 0);
    EXPECT_TRUE((*closed)["created"].is_null());
    EXPECT_TRUE((*closed)["modified"].is_null());
    EXPECT_EQ((*closed)["file_count"], 0);
    EXPECT_EQ((*closed)["type_sizes"], Json::object());
    EXPECT_EQ((*closed)["kind"], "unreadable_folder");
    EXPECT_EQ((*by_name(tree["children"], "open"))["kind"], "folder");
    // Asking for the children of an unreadable folder gives an empty list, not an error object.
    EXPECT_EQ(out["children"][t / "r/closed"], Json::array());
    EXPECT_EQ(tree["size"], 10);
    EXPECT_EQ(out["counts"]["unreadable"], 1);

    // The same folder as the scan root cannot be listed at all.
    Json root = probe_json({"--as-nobody", "scan", t / "r/closed"});
    std::string err = root["response"]["error"];
    // Finding the prefix at position 0 makes this a starts-with test; whatever follows the prefix
    // is left unchecked.
    EXPECT_EQ(err.rfind("Failed to read root directory: ", 0), 0u) << err;
}

TEST(IsolatedScan, EntriesWhoseMetadataCannotBeReadAreKeptAndMarked) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to another user";
    TempDir t;
    t.file("r/listable/a.txt", 10);
    t.file("r/listable/b.txt", 20);
    // Others may list the folder but not search it: names are known, their metadata is not.
    fs::permissions(t / "r/listable", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    Json out = probe_json({"--as-nobody", "scan", t / "r", "--children", t / "r/listable"});
    if (out == "skip") GTEST_SKIP() << "cannot drop privileges here";
    const Json& kids = out["children"][t / "r/listable"];
    ASSERT_TRUE(kids.is_array()) << out.dump();
    ASSERT_EQ(kids.size(), 2u) << kids.dump();
    for (const auto& k : kids) {
        EXPECT_EQ(k["kind"], "unreadable");
        EXPECT_EQ(k["size"], 0);
        EXPECT_EQ(k["is_dir"], false);
    }
    // Only the two files count here. Their folder could be listed, so it adds nothing, unlike the
    // closed folder of the test above, which counts as one itself.
    EXPECT_EQ(out["counts"]["unreadable"], 2);
}

// A memory file system mounted inside the scanned folder: walked by a plain scan, shown but not entered
// with one file system, and never entered by a whole-disk scan. proc is never entered at all.
TEST(IsolatedScan, MountsInsideTheScannedFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
    TempDir t;
    t.file("r/data/x.bin", 100);
    t.dir("r/mem");
    t.dir("r/kernel");
    // Returns a copy, or a null value when the name is absent. Reading a field of that null value
    // gives null again, so a missing entry shows up as a failed comparison and not as a null
    // pointer being followed.
    auto kid = [](const Json& out, const char* name) {
        const Json* c = by_name(out["response"]["tree"]["children"], name);
        return c ? *c : Json();
    };
    Json plain = probe_json({"--tmpfs", t / "r/mem", "--proc", t / "r/kernel", "scan", t / "r"});
    if (plain == "skip") GTEST_SKIP() << "mounts are not permitted here";
    EXPECT_EQ(kid(plain, "mem")["kind"], "folder");
    // 8192 is the size of t.bin, which the probe writes after mounting. A size of 0 would mean the
    // walk saw the empty directory beneath the mount.
    EXPECT_EQ(kid(plain, "mem")["size"], 8192);
    EXPECT_EQ(kid(plain, "kernel")["kind"], "kernel_file_system");
    EXPECT_EQ(kid(plain, "kernel")["size"], 0);
    EXPECT_EQ(kid(plain, "data")["size"], 100);
    // Only proc is counted, because the memory file system was walked.
    EXPECT_EQ(plain["counts"]["not_entered"], 1);

    // Each probe is a new process whose mounts vanish when it exits, so both mounts have to be
    // requested again.
    Json one = probe_json({"--tmpfs", t / "r/mem", "--proc", t / "r/kernel", "--one-fs", "scan", t / "r"});
    EXPECT_EQ(kid(one, "mem")["kind"], "other_file_system");
    EXPECT_EQ(kid(one, "mem")["size"], 0);
    EXPECT_EQ(kid(one, "data")["size"], 100);
    // Now both the memory file system and proc are left unentered, which makes two.
    EXPECT_EQ(one["counts"]["not_entered"], 2);

    // The folder made "/": a whole-disk scan keeps to local disks, and the overhead is never negative.
    Json whole = probe_json({"--tmpfs", t / "r/mem", "--proc", t / "r/kernel", "--chroot", t / "r", "--fake-disk",
                             "1000", "1000", "scan", "/"});
    if (whole == "skip") GTEST_SKIP() << "chroot is not permitted here";
    const Json* mem = by_name(whole["response"]["tree"]["children"], "mem");
    ASSERT_TRUE(mem) << whole.dump();
    EXPECT_TRUE((*mem)["kind"] == "other_file_system") << (*mem).dump();
    // Total and available are both 1000, so the used space is 0, less than the 100 bytes scanned.
    // The difference would be negative, so no overhead entry appears and the root keeps its
    // scanned size of 100.
    EXPECT_EQ(by_name(whole["response"]["tree"]["children"], "[System Overhead]"), nullptr);
    EXPECT_EQ(whole["response"]["tree"]["size"], 100);
}

TEST(IsolatedScan, DirectoryReachedTwiceThroughABindMount) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount";
    TempDir t;
    t.file("r/a/data/x.bin", 500);
    t.dir("r/b/mnt");
    // The bind mount makes one directory reachable as both a/data and b/mnt, with the same device
    // and inode numbers. Counting it on both paths would give 1000 bytes and two files.
    Json out = probe_json({"--bind", t / "r/a/data", t / "r/b/mnt", "scan", t / "r"});
    if (out == "skip") GTEST_SKIP() << "mounts are not permitted here";
    const Json& tree = out["response"]["tree"];
    ASSERT_TRUE(tree.is_object()) << out.dump();
    // Whichever way the walk came first holds the content; the other is an empty folder.
    EXPECT_EQ(tree["size"], 500);
    EXPECT_EQ(tree["file_count"], 1);
    const Json* a = by_name(tree["children"], "a");
    const Json* b = by_name(tree["children"], "b");
    ASSERT_TRUE(a && b);
    // Adding the two sizes keeps the check independent of which path the walk took first.
    EXPECT_EQ((*a)["size"].get<int>() + (*b)["size"].get<int>(), 500);
}

TEST(IsolatedScan, DeepTreeWithFewFileDescriptors) {
    // Every level of a chain in progress holds its directory open; with a limit of 64 descriptors a
    // chain of 150 levels must still be walked to the bottom.
    TempDir t;
    std::string rel = "r";
    // Each pass goes one level deeper and leaves a 2-byte file there, so the chain adds 150
    // directories, 150 files and 300 bytes.
    for (int i = 0; i < 150; ++i) {
        rel += "/d";
        t.file(rel + "/f.txt", 2);
    }
    // Forty branches beside the chain, each adding two directories (wideN and sub), one file and
    // one byte.
    for (int w = 0; w < 40; ++w) t.file("r/wide" + std::to_string(w) + "/sub/x.bin", 1);
    // The probe lowers only its own soft limit, so the test process keeps its descriptors. That
    // takes no privilege, which is why this test has no root check.
    Json out = probe_json({"--nofile", "64", "scan", t / "r"});
    if (out == "skip") GTEST_SKIP() << "cannot lower the descriptor limit here";
    const Json& tree = out["response"]["tree"];
    ASSERT_TRUE(tree.is_object()) << out.dump();
    // The scan root is not counted among its own directories: 150 levels plus 2 times 40 makes
    // 230.
    EXPECT_EQ(tree["dir_count"], 150 + 80);
    EXPECT_EQ(tree["file_count"], 150 + 40);
    EXPECT_EQ(tree["size"], 300 + 40);
}

TEST(IsolatedScan, SystemOverheadOnlyForExactlySlash) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for chroot";
    TempDir t;
    t.file("usr/lib.so", 300);
    t.file("home/me/a.txt", 200);
    const std::string used = "1000", total = "5000", avail = "4000";  // used = 1000

    // The scanned path must stay the last element of args: the loop below reads it with
    // args.back() to ask for the children and to decide whether a disk query is expected. The
    // files hold 300 + 200 = 500 bytes, so an overhead entry is due only when total minus
    // available is above 500.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool overhead;
        long long root_size;
    } cases[] = {
        {"used above scanned", {"--fake-disk", total, avail, "scan", "/"}, true, 1000},
        {"used equal to scanned", {"--fake-disk", "500", "0", "scan", "/"}, false, 500},
        {"used below scanned", {"--fake-disk", "400", "0", "scan", "/"}, false, 500},
        {"available above total", {"--fake-disk", "100", "200", "scan", "/"}, false, 500},
        {"disk space unreadable", {"--fake-disk-fail", "scan", "/"}, false, 500},
        {"doubled slash is not the root", {"--fake-disk", total, avail, "scan", "//"}, false, 500},
        {"a folder", {"--fake-disk", total, avail, "scan", "/home"}, false, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"--chroot", t.str()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--children", c.args.back()});
        Json out = probe_json(args);
        if (out == "skip") GTEST_SKIP() << "chroot not permitted here";
        const Json& tree = out["response"]["tree"];
        ASSERT_TRUE(tree.is_object()) << out.dump();
        EXPECT_EQ(tree["size"], c.root_size);
        const Json* so = by_name(tree["children"], "[System Overhead]");
        // Checked for each case, so an entry that appears where none is due fails just as a
        // missing one does.
        EXPECT_EQ(so != nullptr, c.overhead);
        if (so) {
            EXPECT_EQ((*so)["path"], "/[System Overhead]");
            // 1000 bytes used minus 500 scanned leaves 500, which lifts the root to 1000.
            EXPECT_EQ((*so)["size"], 500);
            EXPECT_EQ((*so)["file_type"], "System");
            EXPECT_EQ((*so)["is_dir"], false);
            EXPECT_TRUE((*so)["type_sizes"].is_null());
            EXPECT_TRUE((*so)["created"].is_null());
            EXPECT_EQ(tree["children"][0]["name"], "[System Overhead]") << "sorted with the others, largest first";
            EXPECT_EQ(tree["type_sizes"]["System"], 800) << "300 of lib.so plus the overhead";
            EXPECT_EQ(tree["file_count"], 3) << "the overhead counts as a file at the root";
            EXPECT_EQ(tree["name"], "/");
        }
        // The fake query records the path before it answers or fails, so the case with unreadable
        // disk space still counts as having asked.
        bool asked = !out["disk_queries"].empty();
        EXPECT_EQ(asked, c.args.back() == "/") << "only a scan of exactly / measures the disk";
        if (asked) {
            // Comparing the whole array also proves that the disk was measured just once.
            EXPECT_EQ(out["disk_queries"], Json::array({"/"}));
        }
        // The synthetic entry is served with the other children, and has none of its own.
        Json kids = out["children"][c.args.back()];
        ASSERT_TRUE(kids.is_array()) << kids.dump();
        EXPECT_EQ(kids.size(), tree["children"].size());
    }
}

}  // namespace
}  // namespace kelvara
