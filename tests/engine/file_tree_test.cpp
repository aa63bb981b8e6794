// The tree model and its JSON projection.
#include <gtest/gtest.h>

#include "file_node_json.h"
#include "file_tree.h"

namespace kelvara {
namespace {

// Leaves data unset, which is what makes the node a file to the code under test: its children and
// sums project as null, and recalculate_node passes it by. A created time of 0 means unknown.
InMemoryNode file(const std::string& name, std::uint64_t size, FileType t, std::uint32_t created = 0,
                  std::uint32_t modified = 0) {
    InMemoryNode n;
    n.name = ShortName(name);
    n.size = size;
    n.file_type = t;
    n.created = created;
    n.modified = modified;
    return n;
}

// Sums the node from its children before returning it. Nested calls therefore work from the inside
// out: an inner dir is an argument, so its size, counts and sums are ready when the outer one adds
// them up. Passing the children in braces copies them into the vector, so these trees also rely on
// node copies being deep.
InMemoryNode dir(const std::string& name, std::vector<InMemoryNode> kids = {}) {
    InMemoryNode n;
    n.name = ShortName(name);
    n.set_kind(NodeKind::Folder);
    n.file_type = FileType::Folder;
    n.data = std::make_unique<DirectoryData>();
    n.data->children = std::move(kids);
    recalculate_node(n);
    return n;
}

// Takes the keys in the order iteration gives them, so comparing the result with a list checks
// order as well as presence.
std::vector<std::string> keys(const Json& j) {
    std::vector<std::string> k;
    for (auto it = j.begin(); it != j.end(); ++it) k.push_back(it.key());
    return k;
}

// The eleven keys every FileNode had, then the on-disk figures and the marks, always present too.
const std::vector<std::string> kFileNodeKeys = {
    "name",       "path",      "is_dir",     "size",      "children",        "file_type", "created",    "modified",
    "type_sizes", "dir_count", "file_count", "disk_size", "disk_type_sizes", "kind",      "hard_linked"};

TEST(FileType, TextRoundTripIsExactAndCaseSensitive) {
    const char* names[] = {"Folder", "Audio", "Video", "Image", "Document", "Archive", "Code", "System", "Other"};
    // The loop index doubles as the expected enum value, so the order of the names matters: Folder
    // must be 0 and Other 8. A new type needs both its name here and a higher bound.
    for (int i = 0; i < 9; ++i) {
        FileType t = FileType::from_str(names[i]);
        EXPECT_EQ(static_cast<int>(t), i) << names[i];
        EXPECT_EQ(t.to_str(), names[i]);
    }
    for (const char* s : {"document", "FOLDER", "", "Images", " Code"})
        EXPECT_EQ(FileType::from_str(s), FileType::Other) << s;
}

TEST(InMemoryNode, StaysSmallAndNamesSurviveCopyAndMove) {
    // Both sizes fit in 56 bytes: the on-disk figure costs 8 bytes a node, the kind none (it took is_dir's byte).
    static_assert(sizeof(InMemoryNode) <= 56);
    // The lengths fall on both sides of 15/16 and 21/22 and go up to 300, so short names and names
    // kept on the heap both go through copy, move and assignment.
    for (const std::string& s :
         {std::string(""), std::string("a"), std::string(15, 'x'), std::string(16, 'y'), std::string(21, 'i'),
          std::string(22, 'h'), std::string(300, 'z'), std::string("caf\xC3\xA9 \xE2\x9C\x93")}) {
        ShortName n(s);
        EXPECT_EQ(n.view(), s);
        ShortName copy = n;
        ShortName moved = std::move(copy);
        EXPECT_EQ(moved.view(), s);
        // The target already holds a long name, so the assignment has to replace existing storage
        // and not just fill an empty object.
        ShortName assigned("something else entirely, long enough for the heap");
        assigned = n;
        EXPECT_EQ(assigned.view(), s);
    }
}

TEST(InMemoryNode, CopyIsDeep) {
    InMemoryNode a = dir("a", {}), b;
    a.data->children.push_back(file("f.txt", 3, FileType::Document));
    // The children hang off an owning pointer, so assignment has to clone them. If both nodes
    // shared the list, setting the size to 99 through b would show up in a.
    b = a;
    b.data->children[0].size = 99;
    b.name = ShortName("renamed-with-a-long-name");
    EXPECT_EQ(a.data->children[0].size, 3u);
    EXPECT_EQ(a.name.view(), "a");
}

TEST(Projection, FileHasAllKeysInOrderWithNulls) {
    InMemoryNode f = file("song.mp3", 10, FileType::Audio, 0, 1700000000);
    Json j = to_file_node(f, "/music/song.mp3");
    EXPECT_EQ(keys(j), kFileNodeKeys);
    EXPECT_EQ(j["name"], "song.mp3");
    EXPECT_EQ(j["path"], "/music/song.mp3");
    EXPECT_EQ(j["is_dir"], false);
    EXPECT_EQ(j["size"], 10);
    EXPECT_EQ(j["file_type"], "Audio");
    EXPECT_TRUE(j["children"].is_null());
    EXPECT_TRUE(j["created"].is_null()) << "birth time unknown";
    // Nodes hold seconds and the JSON holds milliseconds: 1700000000 becomes 1700000000000.
    EXPECT_EQ(j["modified"], 1700000000000ULL);
    EXPECT_TRUE(j["type_sizes"].is_null());
    EXPECT_TRUE(j["dir_count"].is_null());
    EXPECT_TRUE(j["file_count"].is_null());
}

TEST(Projection, EmptyDirectoryAtRoot) {
    Json j = to_file_node(dir("empty"), "/x/empty");
    EXPECT_EQ(keys(j), kFileNodeKeys);
    // An empty directory gives an empty array, an empty object and zero counts, never null. Null
    // is how a file, or a directory that is not expanded, is told apart from one with nothing in
    // it.
    EXPECT_TRUE(j["children"].is_array());
    EXPECT_TRUE(j["children"].empty());
    EXPECT_TRUE(j["type_sizes"].is_object());
    EXPECT_TRUE(j["type_sizes"].empty());
    EXPECT_EQ(j["dir_count"], 0);
    EXPECT_EQ(j["file_count"], 0);
}

TEST(Projection, OneLevelOnlyAndChildrenNull) {
    InMemoryNode root = dir("r", {dir("sub", {file("a.c", 10, FileType::Code), file("b", 5, FileType::Other)}),
                                  file("x.png", 7, FileType::Image)});
    Json j = to_file_node(root, "/r");
    ASSERT_EQ(j["children"].size(), 2u);
    const Json& sub = j["children"][0];
    EXPECT_EQ(keys(sub), kFileNodeKeys);
    EXPECT_TRUE(sub["children"].is_null()) << "a directory in a children list is not expanded";
    // The subdirectory's children are held back, but its summary is still filled in: 10 bytes of
    // Code, 5 of Other, two files.
    EXPECT_EQ(sub["type_sizes"], (Json{{"Code", 10}, {"Other", 5}}));
    EXPECT_EQ(sub["file_count"], 2);
    EXPECT_TRUE(j["children"][1]["children"].is_null());

    Json kids = children_to_file_nodes(root, "/r");
    ASSERT_EQ(kids.size(), 2u);
    for (const auto& k : kids) EXPECT_TRUE(k["children"].is_null());
    // A file has no list to walk, so the result is empty and not an error.
    EXPECT_TRUE(children_to_file_nodes(file("f", 1, FileType::Other), "/r/f").empty());
}

TEST(Projection, ChildPathsJoinWithoutDoubledSlash) {
    InMemoryNode root = dir("r", {file("a", 1, FileType::Other)});
    // One slash is put between parent and name unless the parent already ends in one. An empty
    // parent gives "/a", while a relative one stays relative.
    struct Case {
        std::string parent, child_path;
    } cases[] = {{"/", "/a"}, {"/Users", "/Users/a"}, {"/Users/", "/Users/a"}, {"", "/a"}, {"rel", "rel/a"}};
    for (const auto& c : cases) {
        EXPECT_EQ(children_to_file_nodes(root, c.parent)[0]["path"], c.child_path) << c.parent;
        Json full = to_file_node(root, c.parent);
        EXPECT_EQ(full["path"], c.parent) << "the root path is kept unchanged";
        EXPECT_EQ(full["children"][0]["path"], c.child_path);
    }
}

TEST(Recalculate, FollowsTheSummaryRule) {
    InMemoryNode other = file("[Other]", 4, FileType::Other);
    InMemoryNode overhead = file("[System Overhead]", 100, FileType::System);
    InMemoryNode root = dir("r", {dir("d", {file("a.mp4", 50, FileType::Video), dir("e")}),
                                  file("b.zip", 20, FileType::Archive), std::move(other), std::move(overhead)});
    // 50 + 0 + 20 + 4 + 100 = 174: the synthetic entries count towards the size like real files.
    EXPECT_EQ(root.size, 174u);
    EXPECT_EQ(root.data->dir_count, 2u);   // d and e
    EXPECT_EQ(root.data->file_count, 4u);  // a.mp4, b.zip and the two synthetic entries
    // The slots follow the enum without Folder, so type n sits at index n - 1: Video (2) holds 50
    // at index 1 and Archive (5) holds 20 at index 4.
    TypeSums want{0, 50, 0, 0, 20, 0, 100, 4};
    EXPECT_EQ(root.data->sums, want);

    // A directory without data adds only its size.
    InMemoryNode bare;
    bare.set_kind(NodeKind::Folder);
    bare.size = 7;
    root.data->children.push_back(std::move(bare));
    // A second call starts from zero: 174 + 7 gives 181. Adding to the old total would give 355.
    recalculate_node(root);
    EXPECT_EQ(root.size, 181u);
    EXPECT_EQ(root.data->dir_count, 2u);
    EXPECT_EQ(root.data->file_count, 4u);

    InMemoryNode f = file("f", 3, FileType::Code);
    recalculate_node(f);  // no data: untouched
    EXPECT_EQ(f.size, 3u);
}

TEST(SortBySize, LargestFirstAndStableOnTies) {
    // 0 and 1 leave nothing to compare and check only that sorting copes; 32 and 33 lie either
    // side of a power of two.
    for (int n : {0, 1, 5, 32, 33, 700}) {
        std::vector<InMemoryNode> v;
        // 7919 % 5 is 4, so the sizes cycle through 0, 4, 3, 2, 1. With 700 nodes each size occurs
        // 140 times, which gives the tie check plenty to work on.
        for (int i = 0; i < n; ++i) v.push_back(file("n" + std::to_string(i), (i * 7919) % 5, FileType::Other));
        sort_by_size_desc(v);
        for (int i = 1; i < n; ++i) {
            ASSERT_GE(v[i - 1].size, v[i].size) << n;
            if (v[i - 1].size == v[i].size) {  // equal sizes keep creation order
                // The number after the "n" is the creation index, so within one size it must rise.
                ASSERT_LT(std::stoi(v[i - 1].name.str().substr(1)), std::stoi(v[i].name.str().substr(1))) << n;
            }
        }
    }
}

TEST(TypeSizes, OnlyNonZeroCategories) {
    // With nothing to report the result is an empty object, not null.
    EXPECT_EQ(convert_type_sizes(TypeSums{}), Json::object());
    EXPECT_EQ(convert_type_sizes(TypeSums{0, 0, 0, 0, 0, 0, 0, 5}), (Json{{"Other", 5}}));
    Json all = convert_type_sizes(TypeSums{1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(all, (Json{{"Audio", 1},
                         {"Video", 2},
                         {"Image", 3},
                         {"Document", 4},
                         {"Archive", 5},
                         {"Code", 6},
                         {"System", 7},
                         {"Other", 8}}));
}

TEST(ScanProgressJson, KeyOrder) {
    // Filled by position, so reordering the fields of ScanProgress would change what these numbers
    // mean.
    ScanProgress p{"/a/b", 100, 2048, 3, 1};
    Json j = p.to_json();
    EXPECT_EQ(keys(j), (std::vector<std::string>{"current_path", "files_scanned", "bytes_scanned", "top_level_total",
                                                 "top_level_done"}));
    EXPECT_EQ(
        j.dump(),
        R"({"current_path":"/a/b","files_scanned":100,"bytes_scanned":2048,"top_level_total":3,"top_level_done":1})");
}

TEST(Text, InvalidUtf8BecomesReplacementCharacter) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"bad\xFFname", "bad\xEF\xBF\xBDname"},
        {"\xC3", "\xEF\xBF\xBD"},                                  // truncated sequence
        {"a\xE2\x82z", "a\xEF\xBF\xBDz"},                          // one replacement for one broken sequence
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogates are not UTF-8
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lossy_utf8(c.in), c.out) << Json(lossy_utf8(c.in)).dump();
        // Ties the two functions together: text is valid exactly when the conversion leaves it
        // unchanged.
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
    }
}

// A path's bytes travel to the page and back as Base64; what comes back is taken whole or not at all.
TEST(Text, PathBytesRoundTripAndOnlyWellFormedBase64IsRead) {
    // The last value needs its explicit length, as the constructor would otherwise stop at the NUL
    // and test just "/".
    for (const std::string& bytes : {std::string(), std::string("/"), std::string("/a\xFF"),
                                     std::string("/tmp/\xFE\xFFx"), std::string("/\0/", 3)})
        EXPECT_EQ(from_base64(base64_of(bytes)), bytes);
    // nullopt means refused. The refusals cover missing or surplus padding, a lone symbol (6 bits,
    // too few for a byte), padding in the middle, and whitespace, which is not skipped.
    struct Case {
        const char* in;
        std::optional<std::string> out;
    } cases[] = {
        {"L2E=", "/a"},          {"L2Fi", "/ab"},         {"L2E", std::nullopt},
        {"L2E==", std::nullopt}, {"L===", std::nullopt},  {"L2E=L2E=", std::nullopt},
        {"L2!i", std::nullopt},  {" L2Fi", std::nullopt}, {"L2F\n", std::nullopt},
        {"L-_i", std::nullopt},  // the URL-safe alphabet is not this one
    };
    for (const auto& c : cases) EXPECT_EQ(from_base64(c.in), c.out) << c.in;
}

TEST(Text, NodeNameIsLastComponentOrWholePath) {
    // A trailing slash or "." is dropped before the last component is taken. Where no usable name
    // remains, as for "/", "//" or a path ending in "..", the whole path is the name. Bytes that
    // are not UTF-8 come out as U+FFFD.
    struct Case {
        std::string path, name;
    } cases[] = {{"/", "/"},         {"/Users/me", "me"}, {"/Users/me/", "me"}, {"a", "a"},
                 {"/x/..", "/x/.."}, {"//", "//"},        {"/x/y/.", "y"},      {"/t/\xFF", "\xEF\xBF\xBD"}};
    for (const auto& c : cases) EXPECT_EQ(node_name_for_path(c.path), c.name) << c.path;
}

}  // namespace
}  // namespace kelvara
