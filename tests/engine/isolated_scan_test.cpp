// Scans that need a process of their own: another user, a private bind mount, a folder made "/" by chroot.
#include <gtest/gtest.h>

#include "events.h"
#include "test_util.h"

namespace kelvara {
namespace {

using test::run_probe;
using test::TempDir;
namespace fs = std::filesystem;

Json probe_json(const std::vector<std::string>& args) {
    auto r = run_probe(args);
    if (r.status == 77) return Json("skip");
    EXPECT_EQ(r.status, 0) << r.out;
    return Json::parse(r.out, nullptr, false);
}

const Json* by_name(const Json& arr, const std::string& name) {
    for (const auto& c : arr)
        if (c["name"] == name) return &c;
    return nullptr;
}

TEST(IsolatedScan, UnreadableDirectoryIsAnEmptyFolder) {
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
    EXPECT_EQ((*closed)["size"], 0);
    EXPECT_TRUE((*closed)["created"].is_null());
    EXPECT_TRUE((*closed)["modified"].is_null());
    EXPECT_EQ((*closed)["file_count"], 0);
    EXPECT_EQ((*closed)["type_sizes"], Json::object());
    EXPECT_EQ(out["children"][t / "r/closed"], Json::array());
    EXPECT_EQ(tree["size"], 10);

    // The same folder as the scan root cannot be listed at all.
    Json root = probe_json({"--as-nobody", "scan", t / "r/closed"});
    std::string err = root["response"]["error"];
    EXPECT_EQ(err.rfind("Failed to read root directory: ", 0), 0u) << err;
}

TEST(IsolatedScan, DirectoryReachedTwiceThroughABindMount) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount";
    TempDir t;
    t.file("r/a/data/x.bin", 500);
    t.dir("r/b/mnt");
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
    EXPECT_EQ((*a)["size"].get<int>() + (*b)["size"].get<int>(), 500);
}

TEST(IsolatedScan, DeepTreeWithFewFileDescriptors) {
    // Every level of a chain in progress holds its directory open; with a limit of 64 descriptors a
    // chain of 150 levels must still be walked to the bottom.
    TempDir t;
    std::string rel = "r";
    for (int i = 0; i < 150; ++i) {
        rel += "/d";
        t.file(rel + "/f.txt", 2);
    }
    for (int w = 0; w < 40; ++w) t.file("r/wide" + std::to_string(w) + "/sub/x.bin", 1);
    Json out = probe_json({"--nofile", "64", "scan", t / "r"});
    if (out == "skip") GTEST_SKIP() << "cannot lower the descriptor limit here";
    const Json& tree = out["response"]["tree"];
    ASSERT_TRUE(tree.is_object()) << out.dump();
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
        EXPECT_EQ(so != nullptr, c.overhead);
        if (so) {
            EXPECT_EQ((*so)["path"], "/[System Overhead]");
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
        bool asked = !out["disk_queries"].empty();
        EXPECT_EQ(asked, c.args.back() == "/") << "only a scan of exactly / measures the disk";
        if (asked) {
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
