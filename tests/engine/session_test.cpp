// The scan session: start_scan's reply and events, the stored tree and the queries and removals on it.
#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <tuple>

#include "session.h"
#include "test_util.h"

namespace kelvara {
namespace {

using test::RecordingSink;
using test::TempDir;
namespace fs = std::filesystem;

// Drives real scans of temporary folders and compares the reply, the emitted events and the kept
// tree with totals worked out by hand or by a separate walk. A test lays out files, calls
// start_scan with a ScanResultState and a recording sink, then queries or edits the tree left in
// that state. The state carries data from one call to the next, so queries come after a scan, and
// a later failed, cancelled or cleared scan has to leave it empty. The TreeOps tests skip the disk
// and build nodes in memory. This stub is the disk-space callback handed to the scans: being
// called at all fails the test.
Expected<DiskSpace> no_disk_query(const std::string&) {
    ADD_FAILURE() << "disk space asked for a scan that is not of /";
    return Expected<DiskSpace>::failure(ErrorCode::DiskSpaceFailed, kDiskErrStatvfs);
}

// home/
//   docs/ report.pdf 100, notes.txt 50, deep/ a.c 7, b.c 3
//   music/ song.mp3 1000
//   photo.jpg 400
//   empty/
class ScannedTree : public ::testing::Test {
protected:
    // The sizes are picked so the totals are easy to trace: 100+50+7+3+1000+400 = 1560 bytes in 6
    // files, with 4 folders (docs, deep, music, empty) below home, which is not counted itself.
    // Changing an entry here shifts the numbers in most fixture tests.
    void SetUp() override {
        t.file("home/docs/report.pdf", 100);
        t.file("home/docs/notes.txt", 50);
        t.file("home/docs/deep/a.c", 7);
        t.file("home/docs/deep/b.c", 3);
        t.file("home/music/song.mp3", 1000);
        t.file("home/photo.jpg", 400);
        t.dir("home/empty");
        root = t / "home";
    }
    // Uses EXPECT because gtest's ASSERT macros need a void function. A failed scan is therefore
    // recorded and a null Json handed back, and the caller carries on with that.
    Json scan(const std::string& p) {
        auto r = start_scan(state, sink, p, no_disk_query);
        EXPECT_TRUE(r) << (r ? "" : r.error());
        return r ? r.value() : Json();
    }
    Json children(const std::string& p) {
        auto r = get_directory_children(state, p);
        EXPECT_TRUE(r) << p << ": " << (r ? "" : r.error());
        return r ? r.value() : Json();
    }
    // Turns success into the text "no error", so a comparison with an expected message fails
    // readably instead of reading an error that is not there.
    std::string child_error(const std::string& p) {
        auto r = get_directory_children(state, p);
        return r ? "no error" : r.error();
    }
    // The result points into arr, so the array has to outlive it. Callers keep the children in a
    // named local first; passing a temporary would leave the pointer dangling.
    const Json* find(const Json& arr, const std::string& name) {
        for (const auto& c : arr)
            if (c["name"] == name) return &c;
        return nullptr;
    }

    TempDir t;
    std::string root;
    ScanResultState state;
    RecordingSink sink;
};

TEST_F(ScannedTree, ResponseShapeAndEvents) {
    Json r = scan(root);
    std::vector<std::string> keys;
    for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
    // Comparing vectors pins the order as well as the set of keys: sorted by name, blocked_time_ms
    // would come first, so the reply has to keep the order in which keys were put in.
    EXPECT_EQ(keys, (std::vector<std::string>{"tree", "blocked_time_ms"}));
    EXPECT_TRUE(r["blocked_time_ms"].is_number_unsigned()) << "any value: a loaded machine can be slow to open";
    const Json& tree = r["tree"];
    EXPECT_EQ(tree["name"], "home");
    EXPECT_EQ(tree["path"], root);
    EXPECT_EQ(tree["size"], 1560);
    EXPECT_EQ(tree["file_count"], 6);
    EXPECT_EQ(tree["dir_count"], 4);
    // Document is 100+50 and Code is 7+3; the four types add up to the 1560 bytes of the tree.
    EXPECT_EQ(tree["type_sizes"], (Json{{"Audio", 1000}, {"Image", 400}, {"Document", 150}, {"Code", 10}}));
    // Children come largest first: music 1000, photo.jpg 400, docs 160, empty 0. That order is
    // what gives the fixed indexes below their meaning.
    ASSERT_EQ(tree["children"].size(), 4u);
    EXPECT_EQ(tree["children"][0]["name"], "music");
    EXPECT_EQ(tree["children"][0]["path"], root + "/music");
    // The reply goes one level deep. A folder's own children are null here and are fetched with
    // get_directory_children.
    EXPECT_TRUE(tree["children"][0]["children"].is_null());
    EXPECT_EQ(tree["children"][3]["name"], "empty");
    EXPECT_NE(tree["modified"], nullptr);

    auto ev = sink.events();
    // Stops before front() and back() are read from too short a list. The number of progress
    // events between the first and the last is left open.
    ASSERT_GE(ev.size(), 2u);
    EXPECT_EQ(ev.front().name, "scan-started");
    EXPECT_TRUE(ev.front().payload.is_null());
    EXPECT_EQ(ev.back().name, "scan-progress");
    // files_scanned counts folders too: 6 files + 4 folders = 10. The top-level figures are the
    // four entries directly in home. Comparing the dumped text fixes the key order as well.
    EXPECT_EQ(
        ev.back().payload.dump(),
        R"({"current_path":"Scan complete","files_scanned":10,"bytes_scanned":1560,"top_level_total":4,"top_level_done":4})");
}

TEST_F(ScannedTree, ChildrenQueries) {
    scan(root);
    // The expected paths show how a child path is made: the query text as given, less a trailing
    // slash, plus "/" and the name. So "//docs/" yields "//docs/report.pdf", with the inner double
    // slash kept. A file and an empty folder both answer with an empty list, not an error.
    struct Case {
        std::string query;
        std::vector<std::string> paths;  // expected child paths, in order
    } cases[] = {
        {root, {root + "/music", root + "/photo.jpg", root + "/docs", root + "/empty"}},
        {root + "/", {root + "/music", root + "/photo.jpg", root + "/docs", root + "/empty"}},
        {root + "/docs", {root + "/docs/report.pdf", root + "/docs/notes.txt", root + "/docs/deep"}},
        {root + "//docs/", {root + "//docs/report.pdf", root + "//docs/notes.txt", root + "//docs/deep"}},
        {root + "/docs/deep", {root + "/docs/deep/a.c", root + "/docs/deep/b.c"}},
        {root + "/photo.jpg", {}},
        {root + "/empty", {}},
    };
    for (const auto& c : cases) {
        Json kids = children(c.query);
        // Separates an empty list from the null that children() returns after a failed query.
        ASSERT_TRUE(kids.is_array()) << c.query;
        std::vector<std::string> got;
        for (const auto& k : kids) {
            got.push_back(k["path"]);
            EXPECT_TRUE(k["children"].is_null());
        }
        EXPECT_EQ(got, c.paths) << c.query;
    }
    // These cover the ways to miss: a sibling of the root, a name that merely starts with the
    // root's text (root + "x"), an absent child, a step through a file, and a path above the root.
    // A plain prefix comparison would wrongly accept the second.
    for (const std::string& bad : {t / "elsewhere", root + "x", root + "/nope", root + "/photo.jpg/x", std::string("/"),
                                   root + "/docs/deep/a.c/more"})
        EXPECT_EQ(child_error(bad), "Directory not found or scan not initialized") << bad;
}

TEST_F(ScannedTree, NoTreeMeansError) {
    EXPECT_EQ(child_error(root), "Directory not found or scan not initialized") << "before any scan";
    scan(root);
    clear_scan_state(state);
    EXPECT_EQ(child_error(root), "Directory not found or scan not initialized") << "after clear";
    EXPECT_FALSE(state.tree);
    EXPECT_TRUE(state.root_path.empty());
}

TEST_F(ScannedTree, RootWithTrailingSlashKeepsItsPathText) {
    Json r = scan(root + "/");
    EXPECT_EQ(r["tree"]["path"], root + "/");
    EXPECT_EQ(r["tree"]["name"], "home");
    // The root's own trailing slash is not doubled when a child's path is joined to it.
    EXPECT_EQ(r["tree"]["children"][0]["path"], root + "/music");
    EXPECT_EQ(children(root + "/").size(), 4u);
    // The stored root text is "…/home/", so the spelling without the slash lies outside it.
    EXPECT_EQ(child_error(root), "Directory not found or scan not initialized");
}

TEST_F(ScannedTree, Errors) {
    // The NUL case passes its length, 8, because a string built from the bare literal would end at
    // "bad" and lose the bytes after the NUL. photo.jpg exists but is not a folder, so it gets
    // past the existence check and fails later, on reading.
    struct Case {
        std::string path, error_prefix;
    } cases[] = {
        {t / "missing", "Path does not exist"},
        {std::string("bad\0path", 8), "Path does not exist"},
        {t / "home/photo.jpg", "Failed to read root directory: "},
    };
    for (const auto& c : cases) {
        auto r = start_scan(state, sink, c.path, no_disk_query);
        ASSERT_FALSE(r) << c.path;
        // rfind with position 0 can match only at the start, so this tests that the error begins
        // with the prefix.
        EXPECT_EQ(r.error().rfind(c.error_prefix, 0), 0u) << r.error();
        if (c.error_prefix == "Path does not exist") EXPECT_EQ(r.error(), c.error_prefix);
        else EXPECT_GT(r.error().size(), c.error_prefix.size()) << "the system's reason follows";
    }
    // A failed scan leaves no tree, even after a good one.
    scan(root);
    // The good scan just before matters: without it the check below would pass merely because no
    // tree had been stored.
    ASSERT_FALSE(start_scan(state, sink, t / "missing", no_disk_query));
    EXPECT_EQ(child_error(root), "Directory not found or scan not initialized");
}

TEST(Session, NamesAndPathsThatAreNotUtf8BecomeText) {
    TempDir t;
    // The byte FF cannot occur in UTF-8. In the reply it turns into U+FFFD, whose three bytes are
    // EF BF BD, while the folder on disk keeps the raw byte.
    std::string root = t / "r\xFF";
    t.file("r\xFF/bad\xFE.txt", 4);
    ScanResultState state;
    RecordingSink sink;
    auto r = start_scan(state, sink, root, no_disk_query);
    ASSERT_TRUE(r);
    const Json& tree = r.value()["tree"];
    EXPECT_EQ(tree["name"], "r\xEF\xBF\xBD");
    EXPECT_EQ(tree["path"], t / "r\xEF\xBF\xBD");
    EXPECT_EQ(tree["children"][0]["name"], "bad\xEF\xBF\xBD.txt");
    EXPECT_EQ(tree["children"][0]["file_type"], "Document");
    // dump() throws on strings that are not valid UTF-8, so this fails if a raw name slips into
    // the reply.
    EXPECT_NO_THROW(r.value().dump());
    // The stored tree is addressed by the root text as given and the names as sent.
    auto kids = get_directory_children(state, root);
    ASSERT_TRUE(kids);
    EXPECT_EQ(kids.value()[0]["size"], 4);
    EXPECT_NO_THROW(kids.value().dump());
}

TEST(Session, RootIsCappedAndCountsEveryEntry) {
    // Like every folder, the root counts the entries the cap drops as well as those it keeps.
    TempDir t;
    // Sizes run from 100 to 601 with no two alike, so which entries fall past the cap is fixed.
    // With sub there are 503 entries; the 500 largest stay, and f0 (100), f1 (101) and sub (1) go.
    for (int i = 0; i < 502; ++i) t.file("r/f" + std::to_string(i) + ".mp3", 100 + i);
    t.file("r/sub/inner.txt", 1);  // smallest entry: trimmed, and still counted
    ScanResultState state;
    RecordingSink sink;
    auto r = start_scan(state, sink, t / "r", no_disk_query);
    ASSERT_TRUE(r);
    const Json& tree = r.value()["tree"];
    // 500 kept entries plus the "[Other]" entry that stands for the three dropped ones.
    ASSERT_EQ(tree["children"].size(), 501u);
    const Json& other = tree["children"][500];
    EXPECT_EQ(other["name"], "[Other]");
    EXPECT_EQ(other["path"], t / "r/[Other]");
    EXPECT_EQ(other["size"], 100 + 101 + 1);
    // File i holds 100+i bytes, so the files give 50,200 + 125,751, and inner.txt adds 1: 175,952
    // in total.
    EXPECT_EQ(tree["size"], 502 * 100 + 501 * 502 / 2 + 1);
    // 502 files in r plus inner.txt inside the dropped folder. "[Other]" itself adds nothing to
    // the count.
    EXPECT_EQ(tree["file_count"], 503);
    EXPECT_EQ(tree["dir_count"], 1);
    // Dropped bytes are booked under Other whatever their real type: the 202 here come from two
    // .mp3 files and a .txt.
    EXPECT_EQ(tree["type_sizes"]["Other"], 202);
    // Progress counts top-level entries before the cap, so this is 503 and not 501.
    EXPECT_EQ(sink.events().back().payload["top_level_total"], 503);
}

// A folder of 1,200 files and one folder of three, as the scanned folder itself or one level below it.
// After a removal every folder on the way counts exactly what it counted less what went, whether the
// entries the cap dropped hold bytes (kept as "[Other]") or none (no "[Other]" at all).
TEST(Session, CountsLoseExactlyWhatIsRemoved) {
    struct Case {
        const char* what;
        bool at_root;
        bool trimmed_empty;  // the entries beyond the largest 500 hold no bytes
    } cases[] = {
        {"root, trimmed entries with bytes", true, false},
        {"root, trimmed entries empty", true, true},
        {"subfolder, trimmed entries with bytes", false, false},
        {"subfolder, trimmed entries empty", false, true},
    };
    // What the removal must subtract from the folder and from the root: big.bin is one file, keep
    // is three files and the folder itself.
    struct Removal {
        const char* name;
        std::uint32_t files, dirs;  // what it takes away
    } removals[] = {{"big.bin", 1, 0}, {"keep", 3, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        const std::string many = c.at_root ? "r" : "r/many";
        // The && binds before the ?:, so in the empty variant the files from 480 on hold nothing.
        // Then 480 files, big.bin and keep hold bytes, 18 empty files fill the list up to 500, and
        // the other 702 are dropped without a byte between them.
        for (int i = 0; i < 1200; ++i)
            t.file(many + "/f" + std::to_string(i), c.trimmed_empty && i >= 480 ? 0 : 10 + i % 7);
        // big.bin (50,000) and keep (120,000 in all) dwarf the other files, so the cap does not
        // drop them and they can be removed by name.
        t.file(many + "/big.bin", 50'000);
        for (int i = 0; i < 3; ++i) t.file(many + "/keep/k" + std::to_string(i), 40'000);
        // Makes the root differ from the folder under test: 1205 files against 1204. It is tiny,
        // so "many" stays the root's first child, which the index 0 below relies on.
        if (!c.at_root) t.file("r/beside.txt", 5);
        ScanResultState state;
        RecordingSink sink;
        auto r = start_scan(state, sink, t / "r", no_disk_query);
        ASSERT_TRUE(r);
        // The component path from the root to the folder under test. An empty path means the root
        // itself, which lets both layouts share the code below.
        const std::vector<std::string> way = c.at_root ? std::vector<std::string>{} : std::vector<std::string>{"many"};
        const InMemoryNode* folder = find_node_by_components(*state.tree, way);
        ASSERT_TRUE(folder && folder->data);
        ASSERT_EQ(folder->data->children.size(), c.trimmed_empty ? 500u : 501u);
        // 1200 numbered files, big.bin and the three in keep. The child nodes alone account for
        // just 502 of them (498 + 1 + 3), so the count has to include entries that have no node of
        // their own.
        EXPECT_EQ(folder->data->file_count, 1204u);
        EXPECT_EQ(folder->data->dir_count, 1u);
        const Json& sent = c.at_root ? r.value()["tree"] : r.value()["tree"]["children"][0];
        EXPECT_EQ(sent["file_count"], 1204) << "what the UI is sent counts every entry too";

        for (const auto& rm : removals) {
            SCOPED_TRACE(rm.name);
            // Works on a copy, so the second removal starts from the full tree again and
            // state.tree stays as the reference for the root's counts.
            InMemoryNode tree = *state.tree;
            std::vector<std::string> comps = way;
            comps.emplace_back(rm.name);
            ASSERT_TRUE(remove_by_components(tree, comps));
            const InMemoryNode* after = find_node_by_components(tree, way);
            EXPECT_EQ(after->data->file_count, 1204u - rm.files);
            EXPECT_EQ(after->data->dir_count, 1u - rm.dirs);
            EXPECT_EQ(tree.data->file_count, state.tree->data->file_count - rm.files) << "the root as well";
            EXPECT_EQ(tree.data->dir_count, state.tree->data->dir_count - rm.dirs);
            // A recount of what was not touched changes nothing.
            recalculate_node(tree);
            // Recounting from the child nodes alone would lose the files the cap dropped, so the
            // recount has to carry them over. After big.bin goes, for instance, the folder must
            // still say 1203.
            EXPECT_EQ(tree.data->file_count, state.tree->data->file_count - rm.files);
        }
    }
}

// Cancels from inside the "scan-started" event, before emit returns, so the scan is cancelled at a
// fixed point with no thread timing involved. The event is recorded first, so it still shows up in
// the list.
class CancelOnStart : public RecordingSink {
public:
    void emit(std::string_view name, const Json& payload) override {
        RecordingSink::emit(name, payload);
        if (name == "scan-started") cancel_scan();
    }
};

TEST_F(ScannedTree, CancelledScanRepliesNullAndStoresNothing) {
    scan(root);  // a previous tree must not survive the cancelled scan
    CancelOnStart cs;
    auto r = start_scan(state, cs, root, no_disk_query);
    ASSERT_TRUE(r);
    // A cancelled scan is a success with a null tree, not an error, which is why the ASSERT above
    // expects a value.
    EXPECT_EQ(r.value().dump(), R"({"tree":null,"blocked_time_ms":0})");
    EXPECT_EQ(child_error(root), "Directory not found or scan not initialized");
    EXPECT_TRUE(cs.named("scan-progress").empty()) << "no final event for a cancelled scan";

    // The next scan is not stopped by that cancel.
    Json again = scan(root);
    EXPECT_EQ(again["tree"]["size"], 1560);
}

// The host numbers a scan as its request arrives and may run a cancel that came later before the scan
// starts: the cancel still stops that scan, and never one asked for after it.
TEST_F(ScannedTree, ACancelStopsTheScanAskedBeforeItAndNoLaterOne) {
    scan(root);
    // The order of these three steps is the point of the test: the number is taken before the
    // cancel, and the other ScanStop is made after it. Swapping either with the cancel would
    // change which scan it stops.
    const std::uint64_t asked = ask_for_scan();
    cancel_scan();
    ScanStop later;
    EXPECT_FALSE(later.requested());
    auto r = start_scan(state, sink, root, no_disk_query, nullptr, nullptr, ScanStop(asked));
    ASSERT_TRUE(r);
    EXPECT_EQ(r.value().dump(), R"({"tree":null,"blocked_time_ms":0})");
    EXPECT_EQ(child_error(root), "Directory not found or scan not initialized");

    // Uses the ScanStop made before the cancelled scan had even run, so what counts is when a scan
    // was asked for, not when it starts.
    auto next = start_scan(state, sink, root, no_disk_query, nullptr, nullptr, later);
    ASSERT_TRUE(next);
    EXPECT_EQ(next.value()["tree"]["size"], 1560);
    EXPECT_TRUE(ScanStop(asked).requested()) << "a new scan does not undo the cancel of another";
}

TEST_F(ScannedTree, ClearDuringAScanDoesNotStopIt) {
    // A local class cannot use the test's local variables or fixture members directly, hence the
    // pointer. It must be set before start_scan, because emit follows it at the first event.
    class ClearOnStart : public RecordingSink {
    public:
        ScanResultState* state = nullptr;
        void emit(std::string_view name, const Json& payload) override {
            RecordingSink::emit(name, payload);
            if (name == "scan-started") clear_scan_state(*state);
        }
    } cs;
    cs.state = &state;
    auto r = start_scan(state, cs, root, no_disk_query);
    ASSERT_TRUE(r);
    EXPECT_EQ(r.value()["tree"]["size"], 1560);
    EXPECT_EQ(children(root).size(), 4u) << "the scan still stores its tree";
}

TEST(Session, CancelFromAnotherThreadDuringAWalk) {
    TempDir t;
    // 40 folders of 100 one-byte files make both the byte total and the file count 4000, so a
    // partial tree would show up in either number.
    for (int d = 0; d < 40; ++d)
        for (int f = 0; f < 100; ++f) t.file("r/d" + std::to_string(d) + "/f" + std::to_string(f), 1);
    ScanResultState state;
    class Sink : public RecordingSink {
    public:
        // Started from emit and joined by the test after start_scan returns. The join relies on
        // "scan-started" having been emitted, since joining a thread that was not started throws.
        std::thread canceller;
        void emit(std::string_view name, const Json& payload) override {
            RecordingSink::emit(name, payload);
            if (name == "scan-started") canceller = std::thread([] { cancel_scan(); });
        }
    } sink;
    auto r = start_scan(state, sink, t / "r", no_disk_query);
    // Has to come before the ASSERT below: a failing ASSERT returns from the test, and destroying
    // a thread that is still joinable ends the process.
    sink.canceller.join();
    ASSERT_TRUE(r);
    // The cancel races the walk: either it landed (nothing kept) or the walk had already finished (a
    // whole tree). Never a partial tree.
    if (r.value()["tree"].is_null()) {
        EXPECT_EQ(r.value()["blocked_time_ms"], 0);
        EXPECT_FALSE(state.tree);
    } else {
        EXPECT_EQ(r.value()["tree"]["size"], 4000);
        EXPECT_EQ(r.value()["tree"]["file_count"], 4000);
        ASSERT_TRUE(state.tree);
        EXPECT_EQ(state.tree->size, 4000u);
    }
}

TEST(Session, EveryTreeOperationWorksAtAnyDepth) {
    // Far deeper than any native stack allows one frame per level, and than PATH_MAX allows as a path.
    constexpr int kDepth = 20'000;
    TempDir t(test::chain_base());
    t.dir("r");
    // Declared after t so that it is destroyed first: it takes the chain down level by level, and
    // TempDir then has just a shallow folder left to remove.
    test::DeepChain chain(t / "r", kDepth, 7);
    ScanResultState state;
    RecordingSink sink;
    auto r = start_scan(state, sink, t / "r", no_disk_query);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r.value()["tree"]["size"], 7);
    EXPECT_EQ(r.value()["tree"]["dir_count"], kDepth);
    EXPECT_EQ(r.value()["tree"]["file_count"], 1);

    std::string bottom = t / "r";
    // Grows the path by 40,000 characters. The system could not open it as one path, so the query
    // below has to be answered from the stored tree.
    for (int i = 0; i < kDepth; ++i) bottom += "/d";
    auto kids = get_directory_children(state, bottom);
    ASSERT_TRUE(kids) << kids.error();
    ASSERT_EQ(kids.value().size(), 1u);
    EXPECT_EQ(kids.value()[0]["name"], "f.bin");
    EXPECT_EQ(kids.value()[0]["path"], bottom + "/f.bin");

    {
        // The inner scope makes both the copy constructor and the destructor run over 20,000
        // nested levels here. One recursive call per level in either could exhaust the stack.
        InMemoryNode copy(*state.tree);  // copied and freed
        EXPECT_EQ(copy.size, 7u);
    }
    {
        // remove_paths_locked is called with tree_mutex already held by the caller.
        std::lock_guard lock(state.tree_mutex);
        remove_paths_locked(state, {bottom + "/f.bin"});
    }
    EXPECT_EQ(state.tree->size, 0u);
    EXPECT_EQ(state.tree->data->file_count, 0u);
    // Removing the single file takes its 7 bytes and its count from every level above, while the
    // emptied folders stay and are still counted.
    EXPECT_EQ(state.tree->data->dir_count, static_cast<std::uint32_t>(kDepth));
    clear_scan_state(state);
    EXPECT_FALSE(state.tree);
}

TEST_F(ScannedTree, RemovalRecomputesEveryAncestor) {
    scan(root);
    // A unique_lock rather than a lock_guard, so the mutex can be let go before the queries and
    // taken again for the second removal.
    std::unique_lock lock(state.tree_mutex);
    // The list mixes a real file with a path outside the root and a name that does not exist. The
    // last two must be passed over without stopping the first.
    remove_paths_locked(state, {root + "/docs/deep/a.c", t / "outside/file", root + "/docs/deep/none"});
    lock.unlock();
    // Kept in a named variable because find returns a pointer into it.
    Json top = children(root);
    const Json* docs = find(top, "docs");
    ASSERT_TRUE(docs);
    // docs held 160 bytes in 4 files. Without a.c's 7 bytes it has 153 in 3, and its Code share
    // drops from 10 to 3.
    EXPECT_EQ((*docs)["size"], 153);
    EXPECT_EQ((*docs)["file_count"], 3);
    EXPECT_EQ((*docs)["type_sizes"]["Code"], 3);
    Json docs_kids = children(root + "/docs");
    const Json* deep = find(docs_kids, "deep");
    ASSERT_TRUE(deep);
    EXPECT_EQ((*deep)["size"], 3);
    EXPECT_EQ((*deep)["file_count"], 1);
    ASSERT_TRUE(state.tree);
    EXPECT_EQ(state.tree->size, 1553u);
    EXPECT_EQ(state.tree->data->file_count, 5u);

    // Removing a folder takes its whole content out of the counts above it.
    lock.lock();
    remove_paths_locked(state, {root + "/docs"});
    lock.unlock();
    // 1553 less the 153 still in docs. Two folders go, docs and deep, which leaves music and
    // empty; the files left are song.mp3 and photo.jpg.
    EXPECT_EQ(state.tree->size, 1400u);
    EXPECT_EQ(state.tree->data->dir_count, 2u);
    EXPECT_EQ(state.tree->data->file_count, 2u);
    EXPECT_EQ(child_error(root + "/docs"), "Directory not found or scan not initialized");
}

TEST(TreeOps, RelativeComponents) {
    // An empty list means the path is the root itself, while nullopt means it lies outside.
    // Repeated and trailing slashes vanish from the path, but ".." is kept as an ordinary name and
    // not resolved. "/a/bc" shows that a match must end at a slash.
    struct Case {
        std::string root, path;
        std::optional<std::vector<std::string>> want;
    } cases[] = {
        {"/a/b", "/a/b", std::vector<std::string>{}},
        {"/a/b", "/a/b/", std::vector<std::string>{}},
        {"/a/b", "/a/b/c//d/", std::vector<std::string>{"c", "d"}},
        {"/a/b/", "/a/b/c", std::vector<std::string>{"c"}},
        {"/a/b/", "/a/b", std::nullopt},
        {"/a/b", "/a/bc", std::nullopt},
        {"/a/b", "/a", std::nullopt},
        {"/", "/x/y", std::vector<std::string>{"x", "y"}},
        {"/a/b", "/a/b/../c", std::vector<std::string>{"..", "c"}},
    };
    for (const auto& c : cases) EXPECT_EQ(get_relative_components(c.root, c.path), c.want) << c.root << " | " << c.path;
}

// Builds a tree bottom-up: the children exist, already totalled, before their parent adds them up.
// For a folder the size argument does not matter, because recalculate_node works it out from the
// children.
InMemoryNode mk(const std::string& name, std::uint64_t size, bool is_dir, std::vector<InMemoryNode> kids = {}) {
    InMemoryNode n;
    n.name = ShortName(name);
    n.size = size;
    n.set_kind(is_dir ? NodeKind::Folder : NodeKind::File);
    n.file_type = is_dir ? FileType::Folder : FileType::Code;
    if (is_dir) {
        n.data = std::make_unique<DirectoryData>();
        n.data->children = std::move(kids);
        // Must follow the assignment of the children, as the totals are taken from them.
        recalculate_node(n);
    }
    return n;
}

TEST(TreeOps, FindAndRemoveByComponents) {
    // A file and a directory may share a name in a tree built from two scans' worth of edits; lookups
    // descend only into directories, removal of a last name takes every child of that name.
    InMemoryNode root = mk("r", 0, true,
                           {mk("x", 5, false), mk("x", 0, true, {mk("y.c", 3, false), mk("y.c", 4, false)}),
                            mk("z", 0, true, {mk("w", 0, true, {mk("v.c", 9, false)})})});
    // 5 for the file x, 3+4 in the folder x and 9 below z.
    EXPECT_EQ(root.size, 21u);
    EXPECT_EQ(find_node_by_components(root, {}), &root);
    EXPECT_EQ(find_node_by_components(root, {"x"}), &root.data->children[0]) << "first child of that name";
    // The first x is a file, so the lookup has to move on to the folder of the same name, and
    // there it takes the first y.c, the one of 3 bytes.
    const InMemoryNode* y = find_node_by_components(root, {"x", "y.c"});
    ASSERT_TRUE(y);
    EXPECT_EQ(y->size, 3u);
    EXPECT_FALSE(find_node_by_components(root, {"x", "y.c", "more"}));
    EXPECT_FALSE(find_node_by_components(root, {"nope"}));
    EXPECT_FALSE(find_node_by_components(mk("f", 1, false), {"a"}));

    // An empty path names the root, which can be found but not removed this way.
    EXPECT_FALSE(remove_by_components(root, {}));
    EXPECT_FALSE(remove_by_components(root, {"z", "nope"}));
    EXPECT_TRUE(remove_by_components(root, {"x", "y.c"}));
    EXPECT_EQ(root.data->children[1].size, 0u) << "both children named y.c are gone";
    EXPECT_TRUE(root.data->children[1].data->children.empty());
    // 21 less the 3 and 4 of the two y.c files. Folder x stays at its index with size 0, as
    // removal does not prune emptied parents.
    EXPECT_EQ(root.size, 14u);
    EXPECT_TRUE(remove_by_components(root, {"z", "w", "v.c"}));
    EXPECT_EQ(root.data->children[2].size, 0u);
    EXPECT_EQ(root.data->children[2].data->children[0].size, 0u);
    EXPECT_EQ(root.size, 5u);
    // The file x is the one file left. The folders x, z and w are still counted although they are
    // now empty.
    EXPECT_EQ(root.data->file_count, 1u);
    EXPECT_EQ(root.data->dir_count, 3u);
}

TEST(TreeOps, NamesAreBytesThatTextPathsReadAs) {
    // Three names that all read "a\uFFFD": two that are not UTF-8 and one really spelt with U+FFFD.
    const std::string fe = "a\xfe", ff = "a\xff", spelt = "a\xEF\xBF\xBD";
    InMemoryNode root = mk("r", 0, true,
                           {mk(fe, 0, true, {mk("x.txt", 4, false)}), mk(ff, 0, true, {mk("y.txt", 2, false)}),
                            mk(spelt, 1, false), mk("b", 0, true, {mk(ff, 8, false)})});

    // Lookups: by text a name spelt so comes first, else the first whose bytes read so; by bytes, exactly.
    struct Find {
        std::vector<std::string> names;
        NameMatch match;
        std::string raw;  // the bytes of the path to the node found; empty: none
    };
    // The second row needs a step back: the node really spelt with U+FFFD is a file and cannot
    // hold x.txt, so the lookup goes on to the folder whose bytes read the same. By bytes there is
    // no such leeway: x.txt is not found under the FF folder, and the FD name matches nothing even
    // though it reads alike.
    const std::vector<Find> finds = {
        {{spelt}, NameMatch::Text, "/r/" + spelt},
        {{spelt, "x.txt"}, NameMatch::Text, "/r/" + fe + "/x.txt"},
        {{"b", spelt}, NameMatch::Text, "/r/b/" + ff},
        {{ff, "y.txt"}, NameMatch::Bytes, "/r/" + ff + "/y.txt"},
        {{ff, "x.txt"}, NameMatch::Bytes, ""},
        {{spelt}, NameMatch::Bytes, "/r/" + spelt},
        {{"a\xfd"}, NameMatch::Bytes, ""},
    };
    for (const auto& f : finds) {
        // The raw bytes go through lossy_utf8 first, because dumping text that is not UTF-8 would
        // throw.
        SCOPED_TRACE(Json(lossy_utf8(f.raw)).dump());
        // Starts as the root's path; the lookup adds "/" and the real bytes of each name it passes
        // through.
        std::string raw = "/r";
        const InMemoryNode* n = find_node_by_components(root, f.names, f.match, &raw);
        if (f.raw.empty()) {
            EXPECT_EQ(n, nullptr);
            continue;
        }
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(raw, f.raw);
    }

    // Every node a text path may mean, with its bytes: one when the path leads through a single one.
    struct Reads {
        std::string root, text;
        std::vector<std::string> paths;
    };
    const std::string t = "/r/a\xEF\xBF\xBD";
    // The bare name is ambiguous and gives three paths in child order. Adding "/y.txt" leaves one,
    // because a single folder holds that file. A path outside the root or without a match gives an
    // empty list, and the root's own text gives the root.
    const std::vector<Reads> reads = {
        {"/r", t, {"/r/" + fe, "/r/" + ff, "/r/" + spelt}},
        {"/r", t + "/y.txt", {"/r/" + ff + "/y.txt"}},
        {"/r", "/r/b/a\xEF\xBF\xBD", {"/r/b/" + ff}},
        {"/r", "/r/zzz", {}},
        {"/r", "/elsewhere/a", {}},
        {"/r", "/r", {"/r"}},
        // A root that is not UTF-8 is read as text too.
        {"/t\xff", "/t\xEF\xBF\xBD/b", {"/t\xff/b"}},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(tree_paths_reading_as(root, r.root, r.text), r.paths);
    }

    // Removal by bytes takes exactly that name and says which it took; by text, every name that reads so.
    std::vector<std::string> gone;
    EXPECT_TRUE(remove_by_components(root, {"b", ff}, NameMatch::Bytes, &gone));
    // The removed paths are reported relative to the root, with no leading slash and in raw bytes.
    EXPECT_EQ(gone, std::vector<std::string>{"b/" + ff});
    // Emptied between removals so that each check sees just what its own call reported.
    gone.clear();
    EXPECT_TRUE(remove_by_components(root, {fe}, NameMatch::Bytes, &gone));
    EXPECT_EQ(gone, std::vector<std::string>{fe});
    ASSERT_EQ(root.data->children.size(), 3u);
    EXPECT_EQ(root.data->children[0].name, ff) << "the other name that reads the same stays";
    // The tree began with 4+2+1+8 = 15 bytes. Taking away b's file (8) and the FE folder (4)
    // leaves y.txt's 2 and the 1 of the file spelt with U+FFFD.
    EXPECT_EQ(root.size, 3u);
    gone.clear();
    EXPECT_TRUE(remove_by_components(root, {"a\xEF\xBF\xBD"}, NameMatch::Text, &gone));
    // Reading by text takes a folder and a file in one call, since both names read the same.
    EXPECT_EQ(gone, (std::vector<std::string>{ff, spelt}));
    EXPECT_EQ(root.size, 0u);
}

TEST(Session, ChildrenOfFoldersWhoseNamesReadTheSameAreAskedForByBytes) {
    TempDir t;
    t.file("r/d\xfe/one.txt", 1);
    t.file("r/d\xff/two.txt", 2);
    t.file("r/plain.txt", 3);
    const std::string root = t / "r";
    ScanResultState state;
    RecordingSink sink;
    auto r = start_scan(state, sink, root, no_disk_query);
    ASSERT_TRUE(r);
    // Each carries its bytes beside the text both read as; a plain name carries none.
    std::map<std::string, std::string> bytes_of;  // name as bytes -> "pathBytes"
    for (const auto& c : r.value()["tree"]["children"]) {
        if (c["name"] == "plain.txt") {
            EXPECT_FALSE(c.contains("pathBytes"));
            continue;
        }
        EXPECT_EQ(c["name"], "d\xEF\xBF\xBD");
        EXPECT_EQ(c["path"], root + "/d\xEF\xBF\xBD");
        auto raw = from_base64(c.value("pathBytes", ""));
        ASSERT_TRUE(raw);
        // The decoded bytes are the full path, so skipping the root and one slash leaves the raw
        // folder name as the key.
        bytes_of[raw->substr(root.size() + 1)] = c["pathBytes"];
    }
    // Both folders read alike as text, so two separate keys prove that their bytes were kept
    // apart.
    ASSERT_EQ(bytes_of.size(), 2u);
    const std::string text = root + "/d\xEF\xBF\xBD";
    for (const auto& [name, file, size] :
         {std::tuple{std::string("d\xfe"), "one.txt", 1}, std::tuple{std::string("d\xff"), "two.txt", 2}}) {
        // The text path is the same in both rounds; the decoded bytes passed beside it decide
        // which folder answers.
        auto kids = get_directory_children(state, text, *from_base64(bytes_of[name]));
        ASSERT_TRUE(kids) << kids.error();
        ASSERT_EQ(kids.value().size(), 1u);
        EXPECT_EQ(kids.value()[0]["name"], file);
        EXPECT_EQ(kids.value()[0]["size"], size);
        EXPECT_EQ(kids.value()[0]["path"], text + "/" + file);
        // one.txt and two.txt are plain names, yet they carry pathBytes too, because the folder
        // above them is not UTF-8 and the text path alone would be ambiguous.
        EXPECT_EQ(from_base64(kids.value()[0]["pathBytes"].get<std::string>()), root + "/" + name + "/" + file);
    }
    // Text alone still finds one of them, as before.
    auto by_text = get_directory_children(state, text);
    ASSERT_TRUE(by_text);
    // Both folders hold one file, so this passes whichever of them the text finds.
    EXPECT_EQ(by_text.value().size(), 1u);
}

TEST(BlockedTime, UnionOfSlowOpenings) {
    using IV = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    // Overlaps count once: 100-700 and 500-900 cover 100-900, which is 800. Input order does not
    // matter, an interval inside another adds nothing, and gaps are left out: 10-20 and 30-40 give
    // 20.
    struct Case {
        IV in;
        std::uint64_t want;
    } cases[] = {
        {{}, 0},
        {{{100, 700}, {500, 900}}, 800},
        {{{500, 900}, {100, 700}}, 800},
        {{{0, 100}, {100, 200}}, 200},  // touching intervals merge
        {{{0, 100}, {101, 201}}, 200},
        {{{0, 1000}, {200, 300}, {400, 500}}, 1000},
        {{{10, 20}, {10, 15}, {30, 40}}, 20},
    };
    for (const auto& c : cases) EXPECT_EQ(blocked_time_ms(c.in), c.want);
}

TEST(DiskSpaceQuery, StatvfsAndErrors) {
    auto a = get_disk_space("/");
    ASSERT_TRUE(a);
    EXPECT_GT(a.value().total, 0u);
    EXPECT_LE(a.value().available, a.value().total);
    auto b = get_disk_space("/");
    // Just the totals are compared, as the available space may change between the two calls.
    EXPECT_EQ(a.value().total, b.value().total) << "same volume, same capacity";
    Json j = a.value().to_json();
    EXPECT_EQ(j.begin().key(), "total");
    auto missing = get_disk_space("/definitely/not/here");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Failed to query disk space via statvfs");
    // Read as a C string this would be "/" and the query would succeed. It has to be refused
    // before it reaches statvfs, which is why the error must differ from the statvfs one.
    auto nul = get_disk_space(std::string("/\0x", 3));
    ASSERT_FALSE(nul);
    EXPECT_NE(nul.error(), "Failed to query disk space via statvfs");
}

}  // namespace
}  // namespace kelvara

namespace kelvara {
namespace {

// A seeded random tree compared with an independent walk: sizes and counts must agree exactly.
TEST(Session, TotalsMatchAReferenceWalk) {
    TempDir t;
    // A fixed seed repeats the same sequence of numbers on each run. The multiplication wraps
    // modulo 2^64, which is well defined for unsigned integers.
    std::uint64_t seed = 12345;
    auto rnd = [&](std::uint64_t n) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // Takes the high bits, because the low bits of such a generator repeat after short
        // periods.
        return (seed >> 33) % n;
    };
    const char* exts[] = {".txt", ".jpg", ".mp3", ".c", ".zip", ".so", "", ".MOV", ".weird"};
    std::vector<std::string> dirs = {"r"};
    t.dir("r");
    for (int i = 0; i < 120; ++i) {
        // The parent is drawn from folders already made, so it exists, and the nesting depth
        // varies.
        std::string rel = dirs[rnd(dirs.size())] + "/d" + std::to_string(i);
        t.dir(rel);
        dirs.push_back(rel);
    }
    // The order in which the rnd calls of one statement run is up to the compiler, so the exact
    // tree may differ between builds. That does no harm, since the expected totals come from
    // walking what was really created.
    for (int i = 0; i < 2500; ++i)
        t.file(dirs[rnd(dirs.size())] + "/f" + std::to_string(i) + exts[rnd(std::size(exts))], rnd(100000));
    // Puts more than 500 entries into one folder, so the totals also have to hold where the cap
    // drops some.
    for (int i = 0; i < 700; ++i) t.file(dirs[5] + "/many" + std::to_string(i) + ".txt", rnd(5000));
    // One link leads to a real folder and the other to nothing. Following the first would count
    // its contents twice.
    fs::create_symlink(t / dirs[3], t / (dirs[7] + "/loop"));
    fs::create_symlink(t / "nowhere", t / (dirs[9] + "/dangling"));

    std::uint64_t files = 0, ndirs = 0, bytes = 0;
    for (auto& e : fs::recursive_directory_iterator(t / "r")) {
        // Must come first: is_directory looks through a link to its target, and file_size would
        // throw on the dangling one. The iterator does not descend into linked folders by default.
        if (e.is_symlink()) continue;
        // The iterator does not visit r itself, which matches dir_count leaving out the scanned
        // folder.
        if (e.is_directory()) ++ndirs;
        else {
            ++files;
            bytes += e.file_size();
        }
    }

    ScanResultState state;
    RecordingSink sink;
    auto r = start_scan(state, sink, t / "r", no_disk_query);
    ASSERT_TRUE(r);
    const Json& tree = r.value()["tree"];
    EXPECT_EQ(tree["size"], bytes);
    EXPECT_EQ(tree["file_count"], files);
    EXPECT_EQ(tree["dir_count"], ndirs);
    std::uint64_t by_type = 0;
    for (auto& [k, v] : tree["type_sizes"].items()) by_type += v.get<std::uint64_t>();
    // The types must share out the bytes completely, including those of entries the cap dropped.
    EXPECT_EQ(by_type, bytes);
    auto final_event = sink.events().back().payload;
    EXPECT_EQ(final_event["bytes_scanned"], bytes);
    EXPECT_EQ(final_event["files_scanned"], files + ndirs);
}

}  // namespace
}  // namespace kelvara
