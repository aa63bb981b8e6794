// Space on disk beside the logical size, hard links counted once on disk, exclusions, and what the walk
// does not enter or could not read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "exclusions.h"
#include "file_node_json.h"
#include "fs_kinds.h"
#include "session.h"
#include "test_util.h"
#include "walker.h"

namespace kelvara {
namespace {

using test::RecordingSink;
using test::TempDir;
namespace fs = std::filesystem;

// Looks among the direct children only and returns the first match, or null. The pointer leads
// into the children vector of n, so it is good only while that node lives and its list is
// unchanged.
const InMemoryNode* child(const InMemoryNode& n, std::string_view name) {
    // A node without DirectoryData has no list to search, so asking it for a child gives null
    // rather than a crash.
    if (!n.data) return nullptr;
    for (const auto& c : n.data->children)
        if (c.name == name) return &c;
    return nullptr;
}

// Writes `size` real bytes, so the file takes blocks on disk (TempDir::file makes holes only).
std::string written(const TempDir& t, const std::string& rel, std::size_t size) {
    // t.file creates the missing parent folders and the file. The stream then replaces the content
    // and, being a temporary, is closed at the end of its statement, so the bytes are written
    // before the path is returned.
    std::string p = t.file(rel);
    std::ofstream(p, std::ios::binary) << std::string(size, 'k');
    return p;
}

// The reference figure for disk sizes, taken from the system and not from the walker. lstat does
// not follow a symbolic link, so a link reports its own blocks. st_blocks counts units of 512
// bytes whatever the block size of the file system.
std::uint64_t allocated(const std::string& p) {
    // Zeroed first, because a failed lstat only records a test failure and the code goes on; the
    // function then returns 0 instead of garbage.
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

// Calls the walker directly, without start_scan, so no ScanResultState is involved. An empty
// optional means the walk gave no tree, which is why callers assert the result before they use it.
std::optional<InMemoryNode> walk(const std::string& path, ScanContext& ctx) { return scan_path(path, nullptr, 1, ctx); }

TEST(DiskSize, SparseFileTakesLittleSpaceAndFoldersSumBothMeasures) {
    TempDir t;
    t.file("d/holes.img", 50'000'000);
    std::string solid = written(t, "d/solid.bin", 20'000);
    RecordingSink sink;
    ScanContext ctx(sink, 1);
    auto n = walk(t / "d", ctx);
    ASSERT_TRUE(n);
    const InMemoryNode* holes = child(*n, "holes.img");
    ASSERT_TRUE(holes);
    EXPECT_EQ(holes->size, 50'000'000u);
    // An upper bound and not zero, because a file system may still allocate something for a file
    // of holes.
    EXPECT_LT(holes->disk_size, 1'000'000u) << "a file of holes takes (almost) no blocks";
    const InMemoryNode* s = child(*n, "solid.bin");
    EXPECT_EQ(s->disk_size, allocated(solid));
    EXPECT_GE(s->disk_size, 20'000u);
    EXPECT_EQ(n->size, 50'020'000u);
    // Only the two files add up here; the blocks that folder d takes for its own listing are left
    // out.
    EXPECT_EQ(n->disk_size, holes->disk_size + s->disk_size);
    // disk_sums splits the folder's space by category. Added together the parts must give the
    // total again, so each block lands in exactly one category.
    std::uint64_t disk_sum = 0;
    for (auto v : n->data->disk_sums) disk_sum += v;
    EXPECT_EQ(disk_sum, n->disk_size);
}

TEST(DiskSize, HardLinkedPairCountsOnceOnDiskAndTwiceByLength) {
    TempDir t;
    std::string a = written(t, "d/one/a.bin", 40'000);
    t.dir("d/two");
    // Both names now lead to the same inode, in different folders, so the link has to be
    // recognised across the whole walk and not just within one folder.
    fs::create_hard_link(a, t / "d/two/b.bin");
    written(t, "d/plain.bin", 4'000);
    RecordingSink sink;
    ScanContext ctx(sink, 1);
    auto n = walk(t / "d", ctx);
    ASSERT_TRUE(n);
    const InMemoryNode* na = child(*child(*n, "one"), "a.bin");
    const InMemoryNode* nb = child(*child(*n, "two"), "b.bin");
    ASSERT_TRUE(na && nb);
    // Both names are marked, whichever of them carries the blocks. plain.bin has a single name and
    // must stay unmarked.
    EXPECT_TRUE(na->hard_linked());
    EXPECT_TRUE(nb->hard_linked());
    EXPECT_FALSE(child(*n, "plain.bin")->hard_linked());
    EXPECT_EQ(na->size + nb->size, 80'000u);
    // Whichever name the walk met first carries the blocks; the other carries none.
    EXPECT_EQ(na->disk_size + nb->disk_size, allocated(a));
    // The sum above would also hold if the blocks were split between the names; this check rules
    // that out.
    EXPECT_TRUE(na->disk_size == 0 || nb->disk_size == 0);
    // By length both names count in full: 40,000 + 40,000 + 4,000 = 84,000. On disk the linked
    // content appears once.
    EXPECT_EQ(n->size, 84'000u);
    EXPECT_EQ(n->disk_size, allocated(a) + allocated(t / "d/plain.bin"));
}

// du counts a folder's own blocks too; the on-disk measure counts what is inside folders only.
TEST(DiskSize, OnDiskTotalEqualsDuLessTheFoldersOwnBlocks) {
    // The shell returns a non-zero status when it finds no du, and the test is then skipped
    // instead of failing.
    if (std::system("command -v du >/dev/null 2>&1") != 0) GTEST_SKIP() << "du is not installed";
    TempDir t;
    std::string x = written(t, "r/a/x.bin", 123'456);
    t.dir("r/b");
    fs::create_hard_link(x, t / "r/b/x-again.bin");
    written(t, "r/b/c/y.txt", 10);
    t.file("r/sparse.img", 10'000'000);
    fs::create_symlink("a/x.bin", t / "r/link");
    ScanResultState state;
    RecordingSink sink;
    auto r = start_scan(state, sink, t / "r");
    ASSERT_TRUE(r);
    // The recursive iterator below does not visit its starting folder, so the root's own blocks
    // are put in first.
    std::uint64_t folders = allocated(t / "r");
    // is_directory follows symbolic links, so a link to a folder would pass as a folder; the
    // second condition keeps such links out.
    for (const auto& e : fs::recursive_directory_iterator(t / "r"))
        if (e.is_directory() && !e.is_symlink()) folders += allocated(e.path().string());
    // du also counts the blocks of the symbolic link itself, while the scan total does not, so
    // they are taken off separately.
    std::uint64_t links = allocated(t / "r/link");
    // -s asks for one total and -B1 gives it in bytes. du counts an inode with several names once,
    // as the scan does, so x.bin and x-again.bin need no correction.
    FILE* p = ::popen(("du -s -B1 '" + (t / "r") + "'").c_str(), "r");
    ASSERT_TRUE(p);
    unsigned long long du = 0;
    ASSERT_EQ(std::fscanf(p, "%llu", &du), 1);
    ::pclose(p);
    EXPECT_EQ(state.tree->disk_size, du - folders - links);
    EXPECT_EQ(r.value()["tree"]["disk_size"], state.tree->disk_size);
}

// Builds the tree by hand, so the disk figures are fixed and do not depend on the file system. The
// two files are chosen so that the order flips: big-sparse leads by length (1000 against 10),
// small-solid by blocks (4096 against 8).
TEST(DiskSize, OnDiskProjectionCarriesDiskFiguresLargestFirst) {
    InMemoryNode root;
    root.set_kind(NodeKind::Folder);
    root.data = std::make_unique<DirectoryData>();
    auto add = [&](const std::string& name, std::uint64_t size, std::uint64_t disk, NodeKind kind) {
        InMemoryNode c;
        c.name = ShortName(name);
        c.size = size;
        c.disk_size = disk;
        c.set_kind(kind);
        c.file_type = FileType::Code;
        root.data->children.push_back(std::move(c));
    };
    add("big-sparse", 1000, 8, NodeKind::File);
    add("small-solid", 10, 4096, NodeKind::File);
    add("locked", 0, 0, NodeKind::UnreadableFolder);
    // The helper sets no DirectoryData, so the unreadable folder gets an empty one here. It is the
    // third child added, hence index 2.
    root.data->children[2].data = std::make_unique<DirectoryData>();
    // The root's own totals are not set by hand. The figures expected below have to be added up
    // from the children: 1000 + 10 + 0 = 1010 by length and 8 + 4096 + 0 = 4104 on disk.
    recalculate_node(root);
    Json logical = to_file_node(root, "/r");
    EXPECT_EQ(logical["size"], 1010);
    EXPECT_EQ(logical["disk_size"], 4104);
    EXPECT_EQ(logical["children"][0]["name"], "big-sparse");
    EXPECT_EQ(logical["children"][2]["kind"], "unreadable_folder");
    EXPECT_EQ(logical["children"][0]["kind"], "file");
    // The field names stay the same and only the measure behind them changes: size, type_sizes and
    // the order of the children all switch to the disk figures.
    Json disk = to_file_node(root, "/r", Measure::OnDisk);
    EXPECT_EQ(disk["size"], 4104);
    EXPECT_EQ(disk["type_sizes"], (Json{{"Code", 4104}}));
    EXPECT_EQ(disk["children"][0]["name"], "small-solid");
    EXPECT_EQ(disk["children"][0]["size"], 4096);
}

struct ExcludeCase {
    std::vector<std::string> patterns;
    std::vector<std::string> gone;  // paths below the root that must be absent
    std::uint64_t excluded;         // entries left out (a left-out folder counts once)
};

class Exclude : public ::testing::TestWithParam<ExcludeCase> {};

// Each case scans the same seven files with other patterns and checks three things: the named
// paths are gone from the tree, the number of left-out entries is right, and the remaining size is
// exact. The last one catches a pattern that removes more than the case lists.
TEST_P(Exclude, LeavesOutWhatMatchesAndCountsIt) {
    TempDir t;
    t.file("r/node_modules/pkg/index.js", 100);
    t.file("r/src/node_modules/x.js", 10);
    t.file("r/src/main.o", 20);
    t.file("r/src/main.c", 30);
    t.file("r/build/out/app", 40);
    t.file("r/notes.txt", 5);
    t.file("r/build.log", 7);
    const auto& c = GetParam();
    auto ex = Exclusions::compile(c.patterns);
    ASSERT_TRUE(ex) << ex.error();
    ScanOptions opts;
    opts.exclusions = ex.value();
    ScanResultState state;
    RecordingSink sink;
    ScanCounts counts;
    auto r = start_scan(state, sink, t / "r", get_disk_space, &counts, &opts);
    ASSERT_TRUE(r);
    for (const auto& g : c.gone) {
        // The stored tree is searched by path components below the root, so the full path is split
        // first. A null node then means that the entry was left out.
        auto comps = get_relative_components(t / "r", t / ("r/" + g));
        ASSERT_TRUE(comps);
        EXPECT_EQ(find_node_by_components(*state.tree, *comps), nullptr) << g;
    }
    EXPECT_EQ(counts.excluded, c.excluded);
    // What stays is counted in full: nothing outside the left-out entries goes missing.
    std::uint64_t all = 212, gone_bytes = 0;
    // This list must know every path used in a case. A new case that names another path needs a
    // line here, or the size check below fails.
    for (const auto& g : c.gone) {
        if (g == "node_modules") gone_bytes += 100;
        if (g == "src/node_modules") gone_bytes += 10;
        if (g == "src/main.o") gone_bytes += 20;
        if (g == "build") gone_bytes += 40;
        if (g == "build.log") gone_bytes += 7;
        if (g == "build/out") gone_bytes += 40;
        if (g == "notes.txt") gone_bytes += 5;
    }
    EXPECT_EQ(state.tree->size, all - gone_bytes);
}

// Tests are named by index because GoogleTest allows only letters, digits and underscores here,
// and the patterns contain others. Inserting a case in the middle renames all that follow it.
INSTANTIATE_TEST_SUITE_P(
    Patterns, Exclude,
    ::testing::Values(ExcludeCase{{}, {}, 0},
                      // A name pattern matches at any depth.
                      ExcludeCase{{"node_modules"}, {"node_modules", "src/node_modules"}, 2},
                      ExcludeCase{{"*.o", "*.log"}, {"src/main.o", "build.log"}, 2},
                      // A pattern with "/" matches the path below the scanned folder only; a leading "/" anchors it.
                      ExcludeCase{{"src/node_modules"}, {"src/node_modules"}, 1},
                      ExcludeCase{{"/node_modules"}, {"node_modules"}, 1}, ExcludeCase{{"build/*"}, {"build/out"}, 1},
                      // A trailing "/" matches folders only: build.log stays.
                      ExcludeCase{{"build*/"}, {"build"}, 1},
                      ExcludeCase{
                          {"[bn]*"}, {"build", "build.log", "node_modules", "src/node_modules", "notes.txt"}, 5}),
    [](const ::testing::TestParamInfo<ExcludeCase>& info) { return "case" + std::to_string(info.index); });

// Plain tests run as Exclude.*, the cases above as Patterns/Exclude.*, so a filter for one does
// not select the other.
TEST(Exclude, PatternsThatCannotBeUsedAreNamed) {
    struct Bad {
        std::string pattern, why;
    } bad[] = {{"", "it is empty"},
               {"[abc", "a \"[\" is never closed"},
               {"x\\", "it ends with a lone \"\\\""},
               {"/", "it is empty"}};
    for (const auto& b : bad) {
        // The valid "ok*" comes first: one bad pattern refuses the whole list, and the error must
        // speak of the bad one. "/" counts as empty because nothing is left once the slash is
        // taken off.
        auto ex = Exclusions::compile({"ok*", b.pattern});
        ASSERT_FALSE(ex) << b.pattern;
        EXPECT_NE(ex.error().find("Invalid exclude pattern"), std::string::npos) << ex.error();
        EXPECT_NE(ex.error().find(b.why), std::string::npos) << ex.error();
    }
    // These look broken but are accepted. In shell patterns a "]" right after "[" belongs to the
    // set, "!" negates the set, and a backslash makes the following "[" an ordinary character.
    EXPECT_TRUE(Exclusions::compile({"[]x]", "[!a]*", "\\[literal"}));
}

TEST(Exclude, FileOfPatternsSkipsCommentsAndBlankLines) {
    TempDir t;
    std::string f = t.file("ex.txt");
    std::ofstream(f) << "# caches\n*.tmp\r\n\nbuild/\n  \n";
    auto got = read_exclude_file(f);
    ASSERT_TRUE(got);
    // The carriage return of a Windows line end is removed, but other white space is kept: the
    // line of two spaces is a pattern of its own. Only a line with nothing in it counts as blank.
    EXPECT_EQ(got.value(), (std::vector<std::string>{"*.tmp", "build/", "  "}));
    auto missing = read_exclude_file(t / "nope.txt");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("Cannot read exclude file"), std::string::npos);
    // On Linux a folder can often be opened like a file and fails only when it is read, so a check
    // of the open alone would take it for an empty list.
    auto folder = read_exclude_file(t.str());
    EXPECT_FALSE(folder);
}

TEST(FsKinds, MagicNumbersSortKernelDiskAndTheRest) {
    EXPECT_EQ(classify_fs_magic(0x9fa0), FsClass::Kernel);                   // proc
    EXPECT_EQ(classify_fs_magic(0x62656572), FsClass::Kernel);               // sysfs
    EXPECT_EQ(classify_fs_magic(0x63677270), FsClass::Kernel);               // cgroup2
    EXPECT_EQ(classify_fs_magic(0xef53), FsClass::LocalDisk);                // ext4
    // This magic number has its top bit set. Where the system keeps it in a signed 32-bit field,
    // widening it to 64 bits fills the upper half with ones, and the type must still be
    // recognised.
    EXPECT_EQ(classify_fs_magic(0xffffffff9123683eUL), FsClass::LocalDisk);  // btrfs, sign-extended
    // tmpfs lives in memory but holds ordinary files, so it is not sorted with proc and sysfs,
    // whose entries the kernel makes up.
    EXPECT_EQ(classify_fs_magic(0x01021994), FsClass::Other);                // tmpfs
    EXPECT_EQ(classify_fs_magic(0x6969), FsClass::Other);                    // nfs
    EXPECT_EQ(classify_fs_magic(0x65735546), FsClass::Other);                // fuse
    EXPECT_EQ(classify_fs_magic(0x794c7630), FsClass::Other);                // overlay
}

}  // namespace
}  // namespace kelvara
