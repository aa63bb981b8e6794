// The duplicate search: which files form groups, in which order, from a fresh walk and from the stored
// tree, and what happens to links, changed, vanished and unreadable files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "duplicates.h"
#include "session.h"
#include "test_util.h"

namespace kelvara {
namespace {

using test::RecordingSink;
using test::TempDir;
namespace fs = std::filesystem;

// Also the least size the search considers, so files of exactly this size take part and files one
// byte shorter do not.
constexpr std::uint64_t MiB = 1 << 20;

// A file of `size` bytes drawn from `seed`: equal seeds and sizes give equal files. `flip` changes the
// byte at that offset, so a file can share everything but one byte with its twin.
std::string content_file(const TempDir& t, const std::string& rel, std::uint64_t size, std::uint32_t seed,
                         std::int64_t flip = -1) {
    // The C++ standard fixes the output of this generator, so a seed gives the same bytes on every
    // platform. Files of one seed but different sizes share their beginning, up to the last full
    // eight bytes of the shorter one.
    std::mt19937_64 rng(seed);
    std::string data(size, '\0');
    for (std::uint64_t i = 0; i + 8 <= size; i += 8) {
        std::uint64_t v = rng();
        std::memcpy(&data[i], &v, 8);
    }
    // Fills the bytes after the last full group of eight. For 1,048,575 bytes the loop above stops
    // at 1,048,568 and this one writes the remaining 7.
    for (std::uint64_t i = size & ~std::uint64_t{7}; i < size; ++i) data[i] = static_cast<char>(rng());
    // XOR with a non-zero value always changes the byte, so the twin is sure to differ. A negative
    // flip leaves the data alone; any other value must be below size.
    if (flip >= 0) data[static_cast<std::size_t>(flip)] ^= 0x5a;
    fs::path p = t.path() / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    return p.string();
}

// Groups as sorted paths relative to `root`, in reply order. Order inside a group follows the listing,
// which the file system decides, so it is not compared here.
using Groups = std::vector<std::vector<std::string>>;
Groups rel_groups(const Json& reply, const std::string& root) {
    Groups out;
    for (const auto& g : reply) {
        std::vector<std::string> files;
        // fs::relative looks the paths up on disk and resolves symbolic links on the way, so the
        // files must still exist when the reply is converted.
        for (const auto& f : g["files"]) files.push_back(fs::relative(f["path"].get<std::string>(), root).string());
        std::sort(files.begin(), files.end());
        out.push_back(files);
    }
    return out;
}

// Starts from an empty ScanResultState each time, so the groups can only come from walking path
// now and not from an earlier scan. The log text is handed over only when the caller asks for it.
Json fresh(const std::string& path, std::string* log_out = nullptr) {
    ScanResultState state;
    std::ostringstream log;
    Json r = get_duplicate_files(state, path, log);
    if (log_out) *log_out = log.str();
    return r;
}

struct FileRecipe {
    std::string rel;
    std::uint64_t size;
    std::uint32_t seed;
    // -1 means no changed byte, so a recipe with three values describes a plain copy.
    std::int64_t flip = -1;
};

struct Case {
    // Shown when a case fails, but not only a label: a text containing "apart" makes the loop
    // below sort the groups before comparing them.
    const char* what;
    std::vector<FileRecipe> files;
    // Groups stand in reply order, most wasted space first, and the paths inside each group are
    // sorted.
    Groups expected;
};

TEST(DuplicateSearch, FreshWalkGroups) {
    // Offset 2,621,440, the middle of a 5 MiB file, far away from both its first and its last
    // block.
    const std::int64_t mid = static_cast<std::int64_t>(5 * MiB / 2);
    // Wasted space is what deleting all but one copy would free: three files of 2 MiB waste 4 MiB,
    // two of 3 MiB only 3 MiB, so the x group comes first although its files are smaller. Folder
    // exclusions work by name at any depth, as sub/target and sub/proc show.
    const std::vector<Case> cases = {
        {"1 MiB is the least size considered",
         {{"small_a", MiB - 1, 1}, {"small_b", MiB - 1, 1}, {"edge_a", MiB, 2}, {"edge_b", MiB, 2}},
         {{"edge_a", "edge_b"}}},
        {"three 2 MiB copies waste more than two 3 MiB copies",
         {{"y1", 3 * MiB, 4}, {"y2", 3 * MiB, 4}, {"x1", 2 * MiB, 3}, {"x2", 2 * MiB, 3}, {"x3", 2 * MiB, 3}},
         {{"x1", "x2", "x3"}, {"y1", "y2"}}},
        {"same first block, different last byte",
         {{"a", 5 * MiB, 5}, {"b", 5 * MiB, 5, static_cast<std::int64_t>(5 * MiB - 1)}},
         {}},
        {"same head and tail, different middle", {{"a", 5 * MiB, 6}, {"b", 5 * MiB, 6, mid}}, {}},
        {"same size, different content", {{"a", 2 * MiB, 7}, {"b", 2 * MiB, 8}}, {}},
        {"two groups of one size stay apart",
         {{"p1", 2 * MiB, 9}, {"q1", 2 * MiB, 10}, {"p2", 2 * MiB, 9}, {"q2", 2 * MiB, 10}, {"r", 2 * MiB, 11}},
         {{"p1", "p2"}, {"q1", "q2"}}},
        {"hidden entries and excluded folders are left out",
         {{".hidden_copy", MiB, 12},
          {".cache/copy", MiB, 12},
          {"node_modules/copy", MiB, 12},
          {"Library/copy", MiB, 12},
          {"sub/target/copy", MiB, 12},
          {"sub/proc/copy", MiB, 12},
          {"one/copy", MiB, 12},
          {"two/deep/er/copy", MiB, 12}},
         {{"one/copy", "two/deep/er/copy"}}},
        {"a file named like an excluded folder is an ordinary file",
         {{"Library", MiB, 13}, {"x/node_modules", MiB, 13}},
         {{"Library", "x/node_modules"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        // Everything goes below root, so the excluded names are tested as entries inside the
        // searched folder and never as the folder itself.
        for (const auto& f : c.files) content_file(t, "root/" + f.rel, f.size, f.seed, f.flip);
        std::string root = t / "root";
        Json reply = fresh(root);
        Groups got = rel_groups(reply, root);
        // Equal wasted space leaves the order open; those cases compare as a set.
        if (std::string(c.what).find("apart") != std::string::npos) std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.expected);
    }
}

TEST(DuplicateSearch, ReplyShapeLogAndModifiedInSeconds) {
    TempDir t;
    std::string a = content_file(t, "r/a.bin", 2 * MiB, 1);
    std::string b = content_file(t, "r/sub/b.bin", 2 * MiB, 1);
    // The first entry is the access time, the second the modification time. With 999 ms added, an
    // expected value of 1,700,000,000 shows that fractions are cut off and not rounded up.
    struct timespec times[2] = {{1'700'000'000, 0}, {1'700'000'000, 999'000'000}};
    ASSERT_EQ(utimensat(AT_FDCWD, a.c_str(), times, 0), 0);

    std::string log;
    Json reply = fresh(t / "r", &log);
    ASSERT_EQ(reply.size(), 1u);
    const Json& g = reply[0];
    // Sorted keys would put "files" before "size", so this also checks that the reply keeps the
    // order in which it was built.
    EXPECT_EQ(g.begin().key(), "size");
    EXPECT_EQ(g["size"], 2 * MiB);
    ASSERT_EQ(g["files"].size(), 2u);
    for (const auto& f : g["files"]) {
        std::vector<std::string> keys;
        for (auto it = f.begin(); it != f.end(); ++it) keys.push_back(it.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"path", "name", "size", "modified"}));
        EXPECT_EQ(f["size"], 2 * MiB);
        // The order of the two files follows the directory listing, so each entry is recognised by
        // its path and not by its index. Only a.bin had its time set, so only there is the value
        // known.
        if (f["path"] == a) {
            EXPECT_EQ(f["name"], "a.bin");
            EXPECT_EQ(f["modified"], 1'700'000'000);
        } else {
            EXPECT_EQ(f["path"], b);
            EXPECT_EQ(f["name"], "b.bin");
        }
    }
    std::string q = "\"" + (t / "r") + "\"";
    // The log is compared as a whole: two lines, both with the path in quotes, and a count of the
    // files found.
    EXPECT_EQ(log, "get_duplicate_files: Scanning filesystem target: " + q +
                       "\nget_duplicate_files: Found 2 files under " + q + "\n");
}

// Each of these inputs gives an empty array and no error. Without a path the search turns to the
// stored tree, and none exists here; an empty path is not taken for the current folder.
TEST(DuplicateSearch, NothingToSearch) {
    ScanResultState state;
    std::ostringstream log;
    EXPECT_EQ(get_duplicate_files(state, std::nullopt, log), Json::array()) << "no scan stored";
    EXPECT_EQ(get_duplicate_files(state, std::string(), log), Json::array()) << "empty path";
    EXPECT_EQ(log.str(), "");
    EXPECT_EQ(fresh("/nonexistent/kelvara-dups"), Json::array());
    TempDir t;
    EXPECT_EQ(fresh(content_file(t, "file", MiB, 1)), Json::array()) << "a file, not a folder";
    // The system would read the folder before the NUL again and again, one level deeper each time.
    content_file(t, "sub/a", MiB, 2);
    content_file(t, "sub/b", MiB, 2);
    // The one-character string is needed to get the NUL into the path, as a plain literal would
    // end there. The folder before the NUL holds two equal files, so searching it by mistake would
    // show up as a group.
    EXPECT_EQ(fresh(t.path().string() + std::string(1, '\0') + "x"), Json::array()) << "a NUL names no folder";
}

TEST(DuplicateSearch, HardLinksCountOnce) {
    TempDir t;
    std::string a = content_file(t, "r/a", 2 * MiB, 1);
    fs::create_hard_link(a, t / "r/a_link");
    // Only links of one file: nothing would be freed, so nothing is reported.
    EXPECT_EQ(fresh(t / "r"), Json::array());

    content_file(t, "r/sub/copy", 2 * MiB, 1);
    // One inode offers two names and the copy a third, yet the group has two files: the linked
    // pair is reduced to a single name before the comparison counts.
    Json reply = fresh(t / "r");
    ASSERT_EQ(reply.size(), 1u);
    Groups got = rel_groups(reply, t / "r");
    ASSERT_EQ(got[0].size(), 2u) << reply.dump();
    EXPECT_EQ(got[0][1], "sub/copy");
    // Which of the two linked names remains depends on the listing order, so both are accepted.
    // Sorting puts either of them before sub/copy.
    EXPECT_TRUE(got[0][0] == "a" || got[0][0] == "a_link");
}

TEST(DuplicateSearch, SymbolicLinksAreNotFollowed) {
    TempDir t;
    std::string a = content_file(t, "r/a", 2 * MiB, 1);
    fs::create_symlink(a, t / "r/a_sym");
    std::string elsewhere = content_file(t, "other/b", 2 * MiB, 1);
    // The file behind this link is a real copy with its own inode. Following the link would
    // therefore form a group with a, which the hard link rule could not remove.
    fs::create_directory_symlink(t / "other", t / "r/dir_sym");
    EXPECT_EQ(fresh(t / "r"), Json::array());
}

TEST(DuplicateSearch, ChangedAndVanishedFilesAreNeverReported) {
    TempDir t;
    std::string a = content_file(t, "a", 2 * MiB, 1);
    std::string b = content_file(t, "b", 2 * MiB, 1);
    // Same seed as a and b, so its first 2 MiB are identical to theirs. Reading only as many bytes
    // as were listed would report it as a copy; the size has to be checked again on the open or
    // current file.
    std::string grown = content_file(t, "grown", 3 * MiB, 1);  // listed at 2 MiB, then grew
    std::vector<DuplicateCandidate> cands = {
        {t / "gone", 2 * MiB, 0}, {grown, 2 * MiB, 0}, {a, 2 * MiB, 0}, {b, 2 * MiB, 0}};
    auto groups = get_duplicate_files_internal(cands);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].files.size(), 2u);
    EXPECT_EQ(groups[0].files[0].path, a) << "candidate order decides the first file";
    EXPECT_EQ(groups[0].files[1].path, b);

    // A pair listed at one size whose files both changed to another is not a group of the listed size.
    std::vector<DuplicateCandidate> both = {{a, 3 * MiB, 0}, {b, 3 * MiB, 0}};
    EXPECT_TRUE(get_duplicate_files_internal(both).empty());
}

TEST(DuplicateSearch, CandidatesKeepTheirOrderInsideAGroup) {
    TempDir t;
    std::vector<DuplicateCandidate> cands;
    // The order c, a, d, b is not alphabetical, so sorting by name anywhere in the search would be
    // noticed.
    for (const char* n : {"c", "a", "d", "b"}) cands.push_back({content_file(t, n, MiB, 3), MiB, 0});
    auto groups = get_duplicate_files_internal(cands);
    ASSERT_EQ(groups.size(), 1u);
    std::vector<std::string> order;
    for (const auto& f : groups[0].files) order.push_back(fs::path(f.path).filename().string());
    EXPECT_EQ(order, (std::vector<std::string>{"c", "a", "d", "b"}));
}

TEST(DuplicateSearch, StoppedSearchAnswersNothing) {
    TempDir t;
    std::vector<DuplicateCandidate> cands = {{content_file(t, "a", MiB, 1), MiB, 0},
                                             {content_file(t, "b", MiB, 1), MiB, 0}};
    // The stop object has to exist before the cancel, because a cancel reaches only searches that
    // have already begun. Made afterwards, it would not be set and the checks below would fail.
    SearchStop before;
    cancel_duplicate_files();
    EXPECT_TRUE(before.requested());
    // The candidates are a true pair, as the last check shows, so the empty answer comes from the
    // stop and not from a lack of duplicates.
    EXPECT_TRUE(get_duplicate_files_internal(cands, before).empty());
    EXPECT_TRUE(collect_files_from_filesystem(t.str(), before).empty());
    // A search started after the cancel runs normally.
    EXPECT_EQ(get_duplicate_files_internal(cands).size(), 1u);
}

TEST(DuplicateSearch, StoredTreeCandidates) {
    TempDir t;
    // The stored tree holds whatever the scan held: hidden files and excluded folders too.
    content_file(t, "home/.hidden", MiB, 1);
    content_file(t, "home/node_modules/pkg/big", MiB, 1);
    std::string small = content_file(t, "home/docs/small", MiB - 1, 2);
    content_file(t, "home/docs/small2", MiB - 1, 2);
    std::string m = content_file(t, "home/docs/m", 2 * MiB, 3);
    content_file(t, "home/m2", 2 * MiB, 3);
    struct timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
    // Set before the scan, because the time is expected from the tree that the scan stores.
    ASSERT_EQ(utimensat(AT_FDCWD, m.c_str(), times, 0), 0);

    ScanResultState state;
    RecordingSink sink;
    // The second round scans the same folder with a trailing slash, which must neither change the
    // groups nor leave a doubled slash in the paths. It uses the same state, so the new tree takes
    // the place of the first.
    for (const std::string& root : {t / "home", t / "home" + "/"}) {
        SCOPED_TRACE(root);
        // The disk space query is replaced by one that returns a default value, as the duplicate
        // search does not use it.
        ASSERT_TRUE(start_scan(state, sink, root, [](const std::string&) { return Expected<DiskSpace>(DiskSpace{}); }));
        std::ostringstream log;
        Json reply = get_duplicate_files(state, std::nullopt, log);
        EXPECT_EQ(log.str(), "") << "the stored tree is not walked again";
        // The 2 MiB pair wastes more and comes first. Hidden files and node_modules appear here,
        // unlike in a fresh walk, while the two files one byte under 1 MiB are still left out.
        EXPECT_EQ(rel_groups(reply, t / "home"), (Groups{{"docs/m", "m2"}, {".hidden", "node_modules/pkg/big"}}));
        for (const auto& g : reply)
            for (const auto& f : g["files"]) {
                std::string p = f["path"];
                EXPECT_EQ(p.find("//"), std::string::npos) << p;
                if (p == m) {
                    EXPECT_EQ(f["modified"], 1'600'000'000);
                }
            }
    }

    // candidates from a tree whose root is "/": no doubled slash.
    InMemoryNode root;
    root.set_kind(NodeKind::Folder);
    root.name = ShortName("/");
    root.data = std::make_unique<DirectoryData>();
    InMemoryNode f;
    f.name = ShortName("big");
    f.size = 2 * MiB;
    root.data->children.push_back(std::move(f));
    // The root already ends in "/", so joining it with the name must not add another one. The node
    // f keeps its default kind and is listed as a file.
    auto c = find_all_files(root, "/");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].path, "/big");
}

TEST(DuplicateSearch, UnreadableCopyIsNeverReported) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to another user";
    TempDir t;
    content_file(t, "r/a", MiB, 1);
    content_file(t, "r/b", MiB, 1);
    std::string c = content_file(t, "r/c", MiB, 1);
    std::string d = content_file(t, "r/sub/d", 2 * MiB, 2);
    content_file(t, "r/sub/e", 2 * MiB, 2);
    // Readable by the owner only, and the owner is root because the test runs as root. Root itself
    // can read them regardless, so the search has to run under another user to meet the refusal.
    fs::permissions(c, fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(d, fs::perms::owner_read | fs::perms::owner_write);
    auto r = test::run_probe({"--as-nobody", "dups", t / "r"});
    // The probe uses status 77 to say that it could not change the user. That is a limit of the
    // machine, so the test is skipped.
    if (r.status == 77) GTEST_SKIP() << "cannot drop privileges here";
    ASSERT_EQ(r.status, 0) << r.out;
    // Without c the group of three shrinks to a and b. Without d only e is left at its size, and a
    // single file is no group.
    EXPECT_EQ(rel_groups(Json::parse(r.out), t / "r"), (Groups{{"a", "b"}})) << r.out;
}

// The same groups as jdupes finds on a generated tree of copies and near-copies.
TEST(DuplicateSearch, SameGroupsAsJdupes) {
    if (std::system("command -v jdupes >/dev/null 2>&1") != 0) GTEST_SKIP() << "jdupes is not installed";
    TempDir t;
    // A fixed seed keeps the tree the same from run to run of one build, so a difference from
    // jdupes can be repeated.
    std::mt19937 rng(42);
    std::uint32_t seed = 100;
    auto dir = [&] { return "r/d" + std::to_string(rng() % 4) + "/"; };
    int n = 0;
    // The running number makes each name unique across the four folders, so no file overwrites an
    // earlier one.
    auto name = [&] { return dir() + "f" + std::to_string(n++) + ".bin"; };
    // From 1,048,576 up to 3,145,727 bytes, so no file falls under the least size, which jdupes
    // does not know about.
    auto size = [&] { return MiB + rng() % (2 * MiB); };
    for (int g = 0; g < 8; ++g) {
        std::uint64_t s = size();
        // Two to four copies per group, all from one seed. The seed moves on only after the group
        // is complete.
        for (int k = 0, copies = 2 + static_cast<int>(rng() % 3); k < copies; ++k) content_file(t, name(), s, seed);
        ++seed;
    }
    for (int p = 0; p < 4; ++p) {
        std::uint64_t s = size();
        content_file(t, name(), s, seed);
        // The changed byte lies within the last 100, so the pair agrees almost to the end and only
        // a comparison that reads the tail can separate it.
        content_file(t, name(), s, seed, static_cast<std::int64_t>(s - 1 - rng() % 100));  // near-copy
        content_file(t, name(), s, seed + 1);                                              // same size
        // Steps over seed + 1 as well, which the third file has used; otherwise the next round
        // would draw on the same content.
        seed += 2;
    }
    for (int u = 0; u < 6; ++u) content_file(t, name(), size(), seed++);

    std::string root = t / "r";
    std::string cmd = "jdupes -r -q '" + root + "' 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    // Sets of sets, because the order of groups and of files within them may differ between the
    // two programs.
    std::set<std::set<std::string>> theirs;
    std::set<std::string> cur;
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
        std::string s(line);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        // jdupes prints one path per line and a blank line after a group, so a blank line closes
        // the current set. Empty sets are not stored.
        if (s.empty()) {
            if (!cur.empty()) theirs.insert(cur);
            cur.clear();
        } else {
            cur.insert(s);
        }
    }
    // Takes in the last group if the output ends without a blank line.
    if (!cur.empty()) theirs.insert(cur);
    ::pclose(p);

    std::set<std::set<std::string>> ours;
    for (const auto& g : fresh(root)) {
        std::set<std::string> files;
        for (const auto& f : g["files"]) files.insert(f["path"].get<std::string>());
        ours.insert(files);
    }
    // Checked apart from the comparison, since two empty results would also be equal. Only the
    // eight generated groups count: near-copies, files of equal size and single files add none.
    EXPECT_EQ(ours.size(), 8u);
    EXPECT_EQ(ours, theirs);
}

}  // namespace
}  // namespace kelvara
