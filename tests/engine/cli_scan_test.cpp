// `kelvara scan`: output modes, errors and Ctrl-C, run against the real executable.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "cli_run.h"
#include "modes/cli_scan.h"
#include "modes/heap_pages.h"
#include "test_util.h"

namespace kelvara {
namespace {

using test::CliRun;
using test::run_kelvara;
using test::TempDir;

// The scan of r sees 5,010 bytes: big.mp4 with 5,000 inside folder a, and b.txt with 10 beside it.
// The second TempDir, io, is handed to run_kelvara and lies outside the scanned folder, so nothing
// put there can change the figures.
TEST(CliScan, JsonIsTheScanResponse) {
    TempDir t, io;
    t.file("r/a/big.mp4", 5000);
    t.file("r/b.txt", 10);
    CliRun r = run_kelvara({"scan", t / "r", "--json"}, io);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out.back(), '\n');
    Json j = Json::parse(r.out);
    // A key-sorted object would begin with blocked_time_ms, so this holds only while Json keeps
    // insertion order and the tree is written first.
    EXPECT_EQ(j.begin().key(), "tree");
    EXPECT_TRUE(j["blocked_time_ms"].is_number_unsigned());
    EXPECT_EQ(j["tree"]["path"], t / "r");
    EXPECT_EQ(j["tree"]["size"], 5010);
    // Children come largest first: folder a weighs 5,000 bytes through its content and so stands
    // before b.txt with 10.
    EXPECT_EQ(j["tree"]["children"][0]["name"], "a");
    // find returns the first newline; when that is also the last byte, the reply has no other line
    // break.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line of JSON";
}

TEST(CliScan, HumanSummary) {
    TempDir t, io;
    t.file("r/a/big.mp4", 5'000'000);
    t.file("r/b.txt", 1500);
    // These 25 one-byte files bring the totals to 27 files and 5,000,000 + 1,500 + 25 = 5,001,525
    // bytes. The folders are a and many; the scanned root itself is not counted.
    for (int i = 0; i < 25; ++i) t.file("r/many/f" + std::to_string(i), 1);
    CliRun r = run_kelvara({"scan", t / "r"}, io);
    ASSERT_EQ(r.status, 0) << r.err;
    // Each text is looked for anywhere in the output, so the order of the lines is free. The
    // spaces inside "Files:    27" are part of the match, so a change of column width fails here.
    for (const std::string& want :
         {t / "r", std::string("5 MB"), std::string("5,001,525 bytes"), std::string("Files:    27"),
          std::string("Folders:  2"), std::string("a/"), std::string("b.txt"), std::string("Video"),
          std::string("Elapsed:"), std::string("Blocked:  ")})
        EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
    EXPECT_TRUE(r.err.empty()) << "no progress line when stderr is not a terminal: " << r.err;
}

// Exit status 1 means the scan itself failed, 2 that the command line was wrong. The plain file as
// root belongs to the first kind: the arguments are valid, but there is no directory to read.
TEST(CliScan, BadPathAndBadUsage) {
    TempDir t, io;
    std::string f = t.file("plain.txt", 1);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err_prefix;
    } cases[] = {
        {{"scan", t / "missing"}, 1, "Path does not exist\n"},
        {{"scan", f, "--json"}, 1, "Failed to read root directory: "},
        {{"scan"}, 2, "usage: "},
        {{"scan", t.str(), "--bogus"}, 2, "usage: "},
    };
    for (const auto& c : cases) {
        CliRun r = run_kelvara(c.args, io);
        EXPECT_EQ(r.status, c.status) << c.args.back();
        // rfind with position 0 can match only at the very start, so this is a "begins with" test.
        // What follows the prefix, such as a system error text, may vary.
        EXPECT_EQ(r.err.rfind(c.err_prefix, 0), 0u) << r.err;
        // Errors go to stderr alone, even with --json, so a reader of stdout never gets half a
        // reply.
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

TEST(CliScan, OnDiskExcludeAndTheirErrors) {
    TempDir t, io;
    t.file("r/holes.img", 9'000'000);  // no blocks at all
    {
        // t.file makes a file without blocks; writing real bytes over it gives it space on disk.
        // The enclosing braces close the stream, so the data is flushed before the first scan.
        std::ofstream f(t.file("r/solid/data.bin"), std::ios::binary);
        f << std::string(70'000, 'd');
    }
    t.file("r/cache/junk.tmp", 500);
    t.file("r/keep.tmp", 7);

    CliRun logical = run_kelvara({"scan", t / "r", "--json"}, io);
    ASSERT_EQ(logical.status, 0) << logical.err;
    Json lj = Json::parse(logical.out)["tree"];
    // The logical sum counts the holes too: 9,000,000 + 70,000 + 500 + 7 = 9,070,507.
    EXPECT_EQ(lj["size"], 9'070'507);
    EXPECT_EQ(lj["children"][0]["name"], "holes.img");

    CliRun disk = run_kelvara({"scan", t / "r", "--json", "--on-disk"}, io);
    ASSERT_EQ(disk.status, 0) << disk.err;
    Json dj = Json::parse(disk.out)["tree"];
    // With --on-disk the size field carries what the plain reply calls disk_size. Both runs scan
    // the same unchanged tree, so the two figures must agree.
    EXPECT_EQ(dj["size"], lj["disk_size"]);
    EXPECT_GE(dj["size"].get<std::uint64_t>(), 70'000u);
    EXPECT_EQ(dj["children"][0]["name"], "solid") << "largest on disk first";
    // If the categories still held logical sizes, holes.img alone would push this sum 9,000,000
    // bytes too high.
    std::uint64_t by_type = 0;
    for (const auto& [k, v] : dj["type_sizes"].items()) by_type += v.get<std::uint64_t>();
    EXPECT_EQ(by_type, dj["size"].get<std::uint64_t>()) << "the category sums are on disk too";

    // The pattern file lies beside r, not in it, so it adds nothing to the scanned size.
    std::string list = t.file("patterns.txt");
    std::ofstream(list) << "# scratch\ncache/\n";
    // Both sources of patterns apply together: *.img drops holes.img and cache/ drops the folder.
    // That makes two skipped entries, because junk.tmp goes with its folder and is not counted
    // again. What is left is 70,000 + 7 = 70,007 bytes.
    CliRun ex = run_kelvara({"scan", t / "r", "--exclude", "*.img", "--exclude-from", list}, io);
    ASSERT_EQ(ex.status, 0) << ex.err;
    EXPECT_NE(ex.out.find("Excluded: 2 skipped"), std::string::npos) << ex.out;
    EXPECT_NE(ex.out.find("70,007 bytes"), std::string::npos) << ex.out;

    // All three cases end with status 2, the unreadable pattern file included: a bad exclusion
    // stops the program before it prints a result.
    struct Bad {
        std::vector<std::string> args;
        std::string err;
    } bad[] = {
        {{"scan", t / "r", "--exclude", "[oops"}, "Invalid exclude pattern \"[oops\": a \"[\" is never closed\n"},
        {{"scan", t / "r", "--exclude-from", t / "none.txt"}, "Cannot read exclude file"},
        {{"scan", t / "r", "--exclude"}, "usage: "},
    };
    for (const auto& b : bad) {
        CliRun r = run_kelvara(b.args, io);
        EXPECT_EQ(r.status, 2) << b.args.back();
        EXPECT_EQ(r.err.rfind(b.err, 0), 0u) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

// Tells whether the process has a SIGINT handler installed, from the SigCgt line of its status
// file in /proc. That line is a hexadecimal mask in which signal n is bit n - 1. SIGINT is 2, so a
// mask of 0000000000000002 shifted right by one leaves 1, which means caught.
bool catches_sigint(pid_t pid) {
    std::ifstream st("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(st, line);)
        if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1)) & 1;
    // Reached when the file cannot be opened, for example because the process is gone, or has no
    // such line. The polling caller takes it as "not yet".
    return false;
}

TEST(CliScan, FilesCountsEverythingScanned) {
    // The root keeps 500 entries and "[Other]"; the summary still counts all 600 files.
    TempDir t, io;
    // Sizes run from 1 to 600 bytes. With sub the root has 601 entries, more than it keeps as
    // separate children.
    for (int i = 0; i < 600; ++i) t.file("r/f" + std::to_string(i), 1 + i);
    t.file("r/sub/x", 1);
    CliRun r = run_kelvara({"scan", t / "r"}, io);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Files:    601\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Folders:  1\n"), std::string::npos) << r.out;
    // The root's own counts say the same.
    CliRun j = run_kelvara({"scan", t / "r", "--json"}, io);
    ASSERT_EQ(j.status, 0) << j.err;
    const Json tree = Json::parse(j.out)["tree"];
    // 500 kept entries plus "[Other]" make 501. The next two checks show that file_count and
    // dir_count do not come from the length of this list.
    EXPECT_EQ(tree["children"].size(), 501u);
    EXPECT_EQ(tree["file_count"], 601);
    EXPECT_EQ(tree["dir_count"], 1);
}

// A walk that held one descriptor open for each level would run out after fewer than 256 of the
// 10,000 levels. Full paths do not help either: at two or more characters a level the deepest one
// exceeds 20,000, far beyond the 4,096 Linux accepts in one path.
TEST(CliScan, DeepChainUnderALowDescriptorLimit) {
    constexpr int kDepth = 10'000;
    TempDir t(test::chain_base()), io;
    t.dir("r");
    test::DeepChain chain(t / "r", kDepth, 5);
    CliRun r = run_kelvara({"scan", t / "r", "--json"}, io, {}, 256);
    ASSERT_EQ(r.status, 0) << r.err;
    Json j = Json::parse(r.out);
    // The chain holds a single file of 5 bytes, so the right total shows that the walk reached it
    // and carried its size up to the root.
    EXPECT_EQ(j["tree"]["size"], 5);
    EXPECT_EQ(j["tree"]["dir_count"], kDepth);
    EXPECT_EQ(j["tree"]["file_count"], 1);
}

TEST(CliScan, CtrlCCancelsAndPrintsNothing) {
    TempDir t, io;
    for (int d = 0; d < 300; ++d)
        for (int f = 0; f < 100; ++f) t.file("r/d" + std::to_string(d) + "/f" + std::to_string(f), 1);
    CliRun r = run_kelvara({"scan", t / "r", "--json"}, io, [](pid_t pid) {
        // Wait until the handler is in place (it is set right before the scan starts), then interrupt.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Without this wait the signal could arrive while SIGINT still has its default action,
        // which ends the process before the program can react. The time limit keeps a program that
        // never installs a handler from hanging the test; the signal is then sent anyway.
        while (!catches_sigint(pid) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        kill(pid, SIGINT);
    });
    // The signal races the scan: interrupted (130, nothing printed), or the scan had already finished
    // and printed its whole reply.
    if (r.status == 130) {
        // A cancelled run must leave stdout empty, not cut off in the middle of the JSON. The
        // failure message shows only the first 200 characters, since a reply can be long.
        EXPECT_TRUE(r.out.empty()) << r.out.substr(0, 200);
    } else {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(Json::parse(r.out)["tree"]["file_count"], 300);
    }
}

TEST(CliScan, CtrlCBeforeTheScanStartsIsNotLost) {
    // The signal is already pending when the program starts; it arrives as soon as the handler is in.
    TempDir t, io;
    t.file("r/a.txt", 1);
    // No callback is needed here, as the signal does not race the scan. Even a tree of one file,
    // which takes almost no time to scan, must therefore end with 130.
    CliRun r = run_kelvara({"scan", t / "r", "--json"}, io, {}, 0, /*pending_sigint=*/true);
    EXPECT_EQ(r.status, 130);
    EXPECT_TRUE(r.out.empty()) << r.out;
}

// Checks the decision alone: plan_heap_pages gets three strings and returns a plan, and no process
// is started. A null caller means the first start, where a restart may be asked for. Any other
// value means the second start, where restart_with must stay empty, or the program would start
// itself again without end.
TEST(HeapPages, RestartsOnceWithHugePagesOnlyWhereMallocMustAsk) {
    // The kernel lists the possible modes and puts the active one in brackets; here huge pages are
    // given only to memory that asks for them.
    const char* madvise = "always [madvise] never\n";
    struct Case {
        const char* tunables;
        // The first character tells unset from empty: "-" means the variable was not set, "=" is
        // followed by the old value. So "=a=1" restores a=1 and a bare "=" restores an empty
        // string.
        const char* caller;  // the saved caller's value: set on the second start only
        const char* thp;
        std::optional<std::string> restart_with;
        bool restore;
        std::optional<std::string> restored;
    } cases[] = {
        {nullptr, nullptr, madvise, "glibc.malloc.hugetlb=1", false, std::nullopt},
        {"", nullptr, madvise, "glibc.malloc.hugetlb=1", false, std::nullopt},
        {"glibc.malloc.arena_max=2", nullptr, madvise, "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1", false,
         std::nullopt},
        // The caller's own choice stands; the system's setting decides without us.
        {"glibc.malloc.hugetlb=0", nullptr, madvise, std::nullopt, false, std::nullopt},
        {nullptr, nullptr, "[always] madvise never\n", std::nullopt, false, std::nullopt},
        {nullptr, nullptr, "always madvise [never]\n", std::nullopt, false, std::nullopt},
        {nullptr, nullptr, "", std::nullopt, false, std::nullopt},
        // Second start: never again, and the caller's environment comes back as it was.
        {"glibc.malloc.hugetlb=1", "-", madvise, std::nullopt, true, std::nullopt},
        {"a=1:glibc.malloc.hugetlb=1", "=a=1", madvise, std::nullopt, true, "a=1"},
        {"glibc.malloc.hugetlb=1", "=", madvise, std::nullopt, true, ""},
    };
    for (const auto& c : cases) {
        auto plan = host::plan_heap_pages(c.tunables, c.caller, c.thp);
        // A null pointer must not be turned into std::string, so unset values are replaced by text
        // before they are joined.
        std::string label =
            std::string(c.tunables ? c.tunables : "(unset)") + " / " + (c.caller ? c.caller : "-") + " / " + c.thp;
        EXPECT_EQ(plan.restart_with, c.restart_with) << label;
        EXPECT_EQ(plan.restore, c.restore) << label;
        // The optional keeps "remove the variable" (nullopt) apart from "set it to nothing" (an
        // empty string); comparing plain strings would hide a mix-up.
        EXPECT_EQ(plan.caller_tunables, c.restored) << label;
    }
}

// Units step by 1,000, figures have at most two decimals and trailing zeros are dropped. The unit
// is chosen before rounding, so 999,999 is 999.999 KB and shows as 1,000 KB, not 1 MB. 1,005,000
// gives 1 MB: the double nearest to 1.005 lies just under it and rounds down. PB is the largest
// unit in the table, so 2 * 10^18 bytes read 2,000 PB.
TEST(FormatSize, DecimalUnitsLikeTheUi) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {{0, "0 B"},
                 {512, "512 B"},
                 {999, "999 B"},
                 {1000, "1 KB"},
                 {1500, "1.5 KB"},
                 {999999, "1,000 KB"},
                 {1'000'000, "1 MB"},
                 {1'234'567'890, "1.23 GB"},
                 {1'006'000, "1.01 MB"},
                 {1'005'000, "1 MB"},
                 {2'000'000'000'000'000'000ULL, "2,000 PB"}};
    for (const auto& c : cases) EXPECT_EQ(cli::format_size(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace kelvara
