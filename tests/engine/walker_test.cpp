// The parallel walker: what a scanned subtree looks like, and its shared counters and events.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "classify.h"
#include "test_util.h"
#include "walker.h"

namespace kelvara {
namespace {

using test::RecordingSink;
using test::TempDir;
namespace fs = std::filesystem;

// An empty result means that nothing was scanned, as for a path that doesn't exist or a scan
// already cancelled, so callers test the optional before they read the node.
std::optional<InMemoryNode> walk(const std::string& path, ScanContext& ctx, std::uint32_t depth = 1) {
    return scan_path(path, nullptr, depth, ctx);
}

// Returns the first child with that exact name, or null when there is none or when the node has no
// data, as a file node has not. The pointer points into n's own children, so it's valid only while
// n lives and its list is unchanged.
const InMemoryNode* child(const InMemoryNode& n, std::string_view name) {
    if (!n.data) return nullptr;
    for (const auto& c : n.data->children)
        if (c.name == name) return &c;
    return nullptr;
}

// Describes the placeholder left for a folder that was reached before: a folder node with data,
// but with no children, sizes, counts or times. A null pointer gives false, so a lookup that found
// nothing can be passed straight in.
bool is_empty_folder(const InMemoryNode* n) {
    return n && n->is_dir() && n->data && n->data->children.empty() && n->size == 0 && n->created == 0 &&
           n->modified == 0 && n->data->file_count == 0 && n->data->dir_count == 0 && n->file_type == FileType::Folder;
}

TEST(Walker, FileNodeFromItsOwnMetadata) {
    TempDir t;
    std::string f = t.file("Track.FLAC", 1234);
    RecordingSink sink;
    ScanContext ctx(sink, 1);
    auto n = walk(f, ctx);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->name.view(), "Track.FLAC");
    EXPECT_EQ(n->size, 1234u);
    EXPECT_EQ(n->file_type, FileType::Audio);
    EXPECT_FALSE(n->is_dir());
    EXPECT_FALSE(n->data);
    struct stat st;
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    // The node holds its time as whole seconds in 32 bits, so the wider st_mtime is narrowed the
    // same way before the two are compared.
    EXPECT_EQ(n->modified, static_cast<std::uint32_t>(st.st_mtime));
    EXPECT_EQ(ctx.bytes_scanned.load(), 1234u);
    EXPECT_EQ(ctx.files_scanned.load(), 1u);
    EXPECT_EQ(ctx.top_level_done.load(), 0u) << "a top-level file never counts as a finished top-level folder";
}

TEST(Walker, DirectorySummaryAndOrder) {
    TempDir t;
    t.file("d/a.txt", 10);
    t.file("d/b.jpg", 30);
    t.file("d/c.mp3", 10);  // ties keep listing order, whatever it is
    t.file("d/sub/x.py", 5);
    t.file("d/sub/y", 1);
    t.dir("d/sub/empty");
    RecordingSink sink;
    ScanContext ctx(sink, 1);
    auto n = walk(t / "d", ctx);
    ASSERT_TRUE(n);
    // 10 + 30 + 10 bytes directly in d, and 5 + 1 more through sub.
    EXPECT_EQ(n->size, 56u);
    EXPECT_EQ(n->file_type, FileType::Folder);
    ASSERT_EQ(n->data->children.size(), 4u);
    EXPECT_EQ(n->data->children[0].name.view(), "b.jpg");
    // Only a non-increasing order is required, because a.txt and c.mp3 tie at 10 bytes and may
    // come either way round; sub, with 6 bytes, ends up last.
    for (std::size_t i = 1; i < 4; ++i) EXPECT_LE(n->data->children[i].size, n->data->children[i - 1].size);
    // The counts cover the whole subtree but not d itself: sub and sub/empty are the two folders.
    EXPECT_EQ(n->data->dir_count, 2u);
    EXPECT_EQ(n->data->file_count, 5u);
    // One slot per category, summed over the subtree: the mp3's 10 bytes are in slot 0, the jpg's
    // 30 in slot 2, the txt's 10 in slot 3, the py's 5 in slot 5, and the 1 byte of y, which has
    // no extension, in slot 7.
    TypeSums want{10, 0, 30, 10, 0, 5, 0, 1};
    EXPECT_EQ(n->data->sums, want);
    EXPECT_EQ(ctx.files_scanned.load(), 5u + 3u) << "files plus every directory whose listing was read";
    EXPECT_EQ(ctx.bytes_scanned.load(), 56u);
    EXPECT_EQ(ctx.top_level_done.load(), 1u);
}

// The cap of 500 children and the "[Other]" entry.
TEST(Walker, CapAt500Children) {
    // Each case gives the file sizes and what should be left for "[Other]". In the first, the 500
    // files of 1,000 bytes or more are kept and the 10-byte one is trimmed. In the second, the
    // trimmed files add up to 0, so no entry is made. In the third, 500 of 1,000 equal files are
    // kept, leaving 500 x 7 = 3,500 bytes.
    struct Case {
        const char* what;
        int files;
        std::function<std::uint64_t(int)> size_of;  // by creation index
        bool has_other;
        std::uint64_t other;
    } cases[] = {
        {"501 children, smallest 10 bytes", 501, [](int i) { return i == 500 ? 10 : 1000 + i; }, true, 10},
        {"600 children, last 100 empty", 600, [](int i) { return i >= 500 ? 0 : 1 + i; }, false, 0},
        {"kept children all smaller than the rest together", 1000, [](int) { return 7; }, true, 7 * 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        std::uint64_t total = 0;
        for (int i = 0; i < c.files; ++i) {
            // Names cycle through categories so the sums show where trimmed bytes go.
            const char* ext = i % 2 ? ".png" : ".txt";
            t.file("big/f" + std::to_string(i) + ext, c.size_of(i));
            total += c.size_of(i);
        }
        t.dir("big/subdir");  // a directory child of size 0: trimmed, but still counted
        RecordingSink sink;
        ScanContext ctx(sink, 1);
        auto n = walk(t / "big", ctx);
        ASSERT_TRUE(n);
        const auto& kids = n->data->children;
        EXPECT_EQ(n->size, total);
        EXPECT_EQ(n->data->file_count, static_cast<std::uint32_t>(c.files)) << "trimmed entries still count";
        EXPECT_EQ(n->data->dir_count, 1u);
        // This has to be an ASSERT, since the loops below index the first 500 children without
        // checking the length again.
        ASSERT_EQ(kids.size(), c.has_other ? 501u : 500u);
        if (c.has_other) {
            // The entry stands last whatever its size: in the third case its 3,500 bytes outweigh
            // every kept child of 7, so it isn't sorted in among them.
            EXPECT_EQ(kids.back().name.view(), "[Other]");
            EXPECT_EQ(kids.back().size, c.other);
            EXPECT_EQ(kids.back().file_type, FileType::Other);
            EXPECT_FALSE(kids.back().is_dir());
            EXPECT_FALSE(kids.back().data);
            EXPECT_EQ(kids.back().created, 0u);
        }
        for (std::size_t i = 0; i < 500; ++i) EXPECT_NE(kids[i].name.view(), "[Other]");
        // Sums cover the kept children and "[Other]": every trimmed byte is other.
        std::uint64_t kept_png = 0, kept_txt = 0;
        // Every kept file is either .png or .txt, so whatever isn't an image counts as text.
        // Stopping at 500 leaves "[Other]" out of both sums.
        for (std::size_t i = 0; i < 500; ++i)
            (classify_name(kids[i].name.view()) == "Image" ? kept_png : kept_txt) += kids[i].size;
        EXPECT_EQ(n->data->sums[2], kept_png);
        EXPECT_EQ(n->data->sums[3], kept_txt);
        // Trimmed bytes lose their own category. In the first case the 10-byte file has index 500
        // and so is a .txt, yet its bytes are expected here and not in slot 3.
        EXPECT_EQ(n->data->sums[7], c.other);
        std::uint64_t sum = 0;
        for (auto s : n->data->sums) sum += s;
        EXPECT_EQ(sum, total);
    }
}

TEST(Walker, SymlinksAppearNowhere) {
    TempDir t;
    t.file("d/real.txt", 5);
    t.file("outside/big.bin", 1000000);
    // The targets lie outside d, so following either of the first two links would add 1,000,000
    // bytes to the total. The third link points at nothing and must not cause an entry or an error
    // either.
    fs::create_symlink(t / "outside", t / "d/dirlink");
    fs::create_symlink(t / "outside/big.bin", t / "d/filelink");
    fs::create_symlink(t / "nowhere", t / "d/dangling");
    RecordingSink sink;
    ScanContext ctx(sink, 1);
    auto n = walk(t / "d", ctx);
    ASSERT_TRUE(n);
    ASSERT_EQ(n->data->children.size(), 1u);
    EXPECT_EQ(n->data->children[0].name.view(), "real.txt");
    EXPECT_EQ(n->size, 5u);
    EXPECT_EQ(n->data->file_count, 1u);
    // One for real.txt and one for d, whose listing was read; the three links add nothing.
    EXPECT_EQ(ctx.files_scanned.load(), 2u);
    EXPECT_EQ(ctx.bytes_scanned.load(), 5u);
}

// Folders are judged by their file system, never by their name: a developer's "dev" or a Go tree's
// "x/sys" is walked like any other folder.
TEST(Walker, FoldersNamedLikeSystemMountsAreWalked) {
    TempDir t;
    const char* names[] = {"proc", "dev", "sys", "Volumes", "Network", "CloudStorage"};
    for (const char* nm : names) t.file(std::string("root/a/") + nm + "/inside.txt", 100);
    // A plain file can carry such a name too, and its 9 bytes must be counted.
    t.file("root/Volumes", 9);
    RecordingSink sink;
    ScanContext ctx(sink, 1);
    auto n = walk(t / "root", ctx);
    ASSERT_TRUE(n);
    const InMemoryNode* a = child(*n, "a");
    ASSERT_TRUE(a);
    for (const char* nm : names) {
        const InMemoryNode* d = child(*a, nm);
        ASSERT_TRUE(d) << nm;
        EXPECT_EQ(d->kind(), NodeKind::Folder) << nm;
        EXPECT_EQ(d->size, 100u) << nm;
    }
    // Six folders of 100 bytes each, plus the 9-byte file.
    EXPECT_EQ(n->size, 609u);
}

TEST(Walker, DirectoryReachedTwiceIsWalkedOnce) {
    TempDir t;
    t.file("d/x.txt", 10);
    RecordingSink sink;
    ScanContext ctx(sink, 2);
    auto first = walk(t / "d", ctx);
    auto again = walk(t / "d/.", ctx);  // the same (device, inode) under another spelling
    ASSERT_TRUE(first && again);
    EXPECT_EQ(first->size, 10u);
    EXPECT_TRUE(is_empty_folder(&*again));
    // The name comes from the folder and not from the last part of the path as given, which is
    // ".".
    EXPECT_EQ(again->name.view(), "d");
    EXPECT_EQ(ctx.top_level_done.load(), 1u);
}

TEST(Walker, VisitedDirsShardsByIdentity) {
    VisitedDirs v;
    EXPECT_TRUE(v.insert(1, 2));
    EXPECT_FALSE(v.insert(1, 2));
    EXPECT_TRUE(v.insert(2, 1));  // same shard, other identity
    EXPECT_TRUE(v.insert(1, 18));
    EXPECT_TRUE(v.insert(0, 0));  // the identity the table uses internally as "free" still counts
    EXPECT_FALSE(v.insert(0, 0));
    EXPECT_TRUE(v.insert(0, 16));
    std::vector<std::thread> th;
    std::atomic<int> fresh{0};
    for (int k = 0; k < 4; ++k)
        th.emplace_back([&] {
            // All four threads insert the same 2,000 identities, so 8,000 calls race and each
            // identity must be reported as new to exactly one of them. The bool adds 1 or 0 to the
            // shared count.
            for (std::uint64_t i = 0; i < 2000; ++i) fresh += v.insert(7, 100 + i);
        });
    for (auto& x : th) x.join();
    EXPECT_EQ(fresh.load(), 2000);
}

TEST(Walker, UnreadableMetadataIsLeftOut) {
    RecordingSink sink;
    ScanContext ctx(sink, 1);
    EXPECT_FALSE(walk("/definitely/not/here", ctx));
    EXPECT_EQ(ctx.files_scanned.load(), 0u);
}

TEST(Walker, CancelledBeforeTheWalkReturnsNothing) {
    TempDir t;
    std::string f = t.file("d/a.txt", 1);
    RecordingSink sink;
    ScanContext ctx(sink, 1);
    // The cancel comes after the context is created, so it hits a scan that is set up but has not
    // yet walked anything. A folder and a single file must both give nothing.
    cancel_scan();
    EXPECT_FALSE(walk(t / "d", ctx));
    EXPECT_FALSE(walk(f, ctx));
    EXPECT_EQ(ctx.files_scanned.load(), 0u);
    EXPECT_TRUE(sink.events().empty());
}

// A sink that cancels the scan when the first progress event arrives.
class CancellingSink : public RecordingSink {
public:
    void emit(std::string_view name, const Json& payload) override {
        // Recording comes first, so the event that sets off the cancel is itself kept for the test
        // to count.
        RecordingSink::emit(name, payload);
        cancel_scan();
    }
};

TEST(Walker, CancelDuringTheWalkDropsUnstartedEntries) {
    TempDir t;
    for (int i = 0; i < 2000; ++i) t.file("d/f" + std::to_string(i), 1);
    CancellingSink sink;
    ScanContext ctx(sink, 1);
    ctx.last_emit = Clock::now() - std::chrono::seconds(5);  // the very first file sends an event
    auto n = walk(t / "d", ctx);
    // The listing was already read, so the folder itself comes back, without what started after the cancel.
    ASSERT_TRUE(n);
    // Only an upper bound can be checked: how many files get through before the cancel takes hold
    // isn't fixed.
    EXPECT_LT(n->data->children.size(), 2000u);
    EXPECT_LT(n->data->file_count, 2000u);
    EXPECT_EQ(sink.named("scan-progress").size(), 1u);
}

TEST(Walker, ProgressIsThrottled) {
    TempDir t;
    for (int i = 0; i < 1500; ++i) t.file("d/f" + std::to_string(i) + ".txt", 2);
    std::string one = t.file("one.txt", 3);
    {
        // Within the first second after the context is created nothing is sent, even at a multiple of 100.
        static std::atomic<std::int64_t> fake_ms{1'000'000};
        RecordingSink sink;
        // The clock is a lambda without captures, which is why fake_ms is static. Time stands
        // still unless the test moves it, so the one-second limit can be checked to the
        // millisecond.
        ScanContext ctx(sink, 1, [] { return Clock::time_point(std::chrono::milliseconds(fake_ms.load())); });
        EXPECT_TRUE(walk(one, ctx));  // file number 0
        EXPECT_TRUE(sink.events().empty());
        fake_ms += 1000;
        // Setting the counter by hand puts the next file at a chosen number without walking
        // hundreds of files. 200 is a multiple of 100, so here the clock alone holds the event
        // back.
        ctx.files_scanned.store(200);
        EXPECT_TRUE(walk(one, ctx));  // exactly one second later: not yet
        EXPECT_TRUE(sink.events().empty());
        fake_ms += 1;
        ctx.files_scanned.store(250);
        EXPECT_TRUE(walk(one, ctx));  // 250: not a multiple of 100, no clock check
        EXPECT_TRUE(sink.events().empty());
        // The clock is still at 1,001 ms from the previous step, so now both conditions hold: more
        // than a second has passed and the count is a multiple of 100.
        ctx.files_scanned.store(300);
        EXPECT_TRUE(walk(one, ctx));
        auto ev = sink.named("scan-progress");
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].payload["current_path"], one);
        // The file's number is the count before it is added, while the byte total already includes
        // it: four walks of the 3-byte file, at 0, 200, 250 and 300, make 12.
        EXPECT_EQ(ev[0].payload["files_scanned"], 300);
        EXPECT_EQ(ev[0].payload["bytes_scanned"], 12);
        EXPECT_EQ(ev[0].payload["top_level_total"], 1);
        // Again a multiple of 100, but the clock hasn't moved since the event just sent.
        ctx.files_scanned.store(400);
        EXPECT_TRUE(walk(one, ctx));
        EXPECT_EQ(sink.events().size(), 1u) << "at most one event per second";
    }
    {
        // With the clock always due, events come only at multiples of 100, with this file's full path.
        class DueSink : public RecordingSink {
        public:
            ScanContext* ctx = nullptr;
            void emit(std::string_view name, const Json& payload) override {
                RecordingSink::emit(name, payload);
                // Moving the last send time back after each event keeps the one-second limit out
                // of the way, leaving the multiple of 100 as the only condition.
                ctx->last_emit = Clock::now() - std::chrono::seconds(5);  // called with the lock held
            }
        } sink;
        ScanContext ctx(sink, 1);
        // The context needs the sink to be constructed, so the pointer back can only be set
        // afterwards; it must be in place before the walk, because emit dereferences it.
        sink.ctx = &ctx;
        ctx.last_emit = Clock::now() - std::chrono::seconds(5);
        auto n = walk(t / "d", ctx);
        ASSERT_TRUE(n);
        auto ev = sink.named("scan-progress");
        ASSERT_FALSE(ev.empty());
        for (const auto& e : ev) {
            EXPECT_EQ(e.payload["files_scanned"].get<std::uint64_t>() % 100, 0u);
            std::string p = e.payload["current_path"];
            // Searching backwards from position 0 can match only at the start, so this tests that
            // the path begins with the folder and the "f" of its file names, which the folder's
            // own path would not.
            EXPECT_EQ(p.rfind(t / "d/f", 0), 0u) << p;
        }
    }
}

}  // namespace
}  // namespace kelvara
