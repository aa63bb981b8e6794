// Scan exports in ncdu's JSON format: reading (also damaged files), writing, the engine's tree built from
// an export, and the compare of two trees.
#include <gtest/gtest.h>
#include <zstd.h>

#include <fstream>
#include <map>

#include "file_node_json.h"
#include "interchange/compare.h"
#include "interchange/engine_tree.h"
#include "interchange/export_writer.h"
#include "test_util.h"

namespace kelvara::interchange {
namespace {

using test::TempDir;

// As ncdu 1.18 writes it: folders carry their own size, a raw 0xff byte in a name, a symlink marked
// notreg, a hard-linked pair, a folder that could not be read, one on another file system and an entry
// left out by a pattern.
const std::string kNcdu =
    "[1,2,{\"progname\":\"ncdu\",\"progver\":\"1.18\",\"timestamp\":1797418432},\n"
    "[{\"name\":\"/data/r\",\"asize\":4096,\"dsize\":4096,\"dev\":65024},\n"
    "[{\"name\":\"b\",\"asize\":4096,\"dsize\":4096}],\n"
    "{\"name\":\"b.txt\",\"asize\":3,\"dsize\":4096},\n"
    "{\"name\":\"hl\",\"asize\":5000,\"dsize\":8192,\"ino\":10960259,\"hlnkc\":true,\"nlink\":2},\n"
    "{\"name\":\"link\",\"asize\":5,\"notreg\":true},\n"
    "{\"name\":\"bad\xff\"},\n"
    "[{\"name\":\"locked\",\"asize\":4096,\"read_error\":true}],\n"
    "[{\"name\":\"mnt\",\"dev\":7,\"excluded\":\"othfs\"}],\n"
    "{\"name\":\"skipped\",\"dev\":0,\"excluded\":\"pattern\"},\n"
    "[{\"name\":\"a\",\"asize\":4096,\"dsize\":4096},\n"
    "{\"name\":\"big.mp4\",\"asize\":5000,\"dsize\":8192,\"ino\":10960259,\"hlnkc\":true,\"nlink\":2}]]]\n";

// As gdu 5.22 writes it: no folder sizes, times on everything, names made valid with \ufffd.
const std::string kGdu =
    "[1,2,{\"progname\":\"gdu\",\"progver\":\"5.22.0\",\"timestamp\":1797418433},\n"
    "[{\"name\":\"/data/r\",\"mtime\":1797418432},\n"
    "{\"name\":\"hl\",\"asize\":5000,\"dsize\":8192,\"mtime\":1797418432},\n"
    "[{\"name\":\"a\",\"mtime\":1797418432},\n"
    "{\"name\":\"big.mp4\",\"asize\":5000,\"dsize\":8192,\"mtime\":1797418432,\"ino\":10960259,\"hlnkc\":true}],\n"
    "{\"name\":\"bad\\ufffd\",\"mtime\":1797418432}]]";

// Builds the trimmed, sorted tree the engine shows. The source lives only for this call, so the
// result must not depend on it afterwards.
Expected<LoadedTree> load(const std::string& bytes) {
    auto src = memory_source(bytes);
    return load_engine_tree(*src);
}
// Reads the same bytes into the full list of entries, with nothing trimmed and names kept as raw
// bytes.
Expected<Snapshot> snap(const std::string& bytes) {
    auto src = memory_source(bytes);
    return read_snapshot(*src);
}

// Each call makes one complete frame, so results can be joined to form a stream of several frames
// or cut to form a broken one. The buffer starts at the worst-case size and is then shrunk to what
// was written.
std::string zstd_of(const std::string& s) {
    std::string out(ZSTD_compressBound(s.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), s.data(), s.size(), 3));
    return out;
}

TEST(ExportRead, NcduExportBecomesTheTreeAScanBuilds) {
    auto r = load(kNcdu);
    ASSERT_TRUE(r) << r.error();
    const LoadedTree& t = r.value();
    EXPECT_EQ(t.path, "/data/r");
    EXPECT_EQ(t.root.name, "r");
    EXPECT_EQ(t.meta.progname, "ncdu");
    EXPECT_EQ(t.meta.timestamp, 1797418432u);
    // Files by logical size, once per link; folders' own sizes and the symlink left out.
    EXPECT_EQ(t.root.size, 10003u);
    EXPECT_EQ(t.files, 4u);  // b.txt, hl, bad?, big.mp4
    EXPECT_EQ(t.dirs, 4u);   // b, locked, mnt, a
    // Marked as a scan marks them, and counted as a scan counts them.
    EXPECT_EQ(t.unreadable, 1u);
    EXPECT_EQ(t.excluded, 1u);
    EXPECT_EQ(t.not_entered, 1u);
    Json j = to_file_node(t.root, t.path);
    std::map<std::string, std::string> kinds;
    for (const auto& c : j["children"]) kinds[c["name"]] = c["kind"];
    EXPECT_EQ(kinds["locked"], "unreadable_folder");
    EXPECT_EQ(kinds["mnt"], "other_file_system");
    EXPECT_EQ(kinds.count("skipped"), 0u);
    // hl and a both total 5000, so size alone does not decide between them; they are expected in
    // the order the export lists them.
    EXPECT_EQ(j["children"][0]["name"], "hl");
    EXPECT_EQ(j["children"][1]["name"], "a");
    EXPECT_EQ(j["children"][1]["path"], "/data/r/a");
    // The export carries no file types, so the category has to come from the name big.mp4.
    EXPECT_EQ(j["children"][1]["type_sizes"]["Video"], 5000);
    bool saw_bad = false;
    for (const auto& c : j["children"]) saw_bad |= c["name"] == "bad\xef\xbf\xbd";
    EXPECT_TRUE(saw_bad) << "a name that is not UTF-8 reads with U+FFFD, as a scan shows it";
}

TEST(ExportRead, GduAndCompressedExportsReadTheSame) {
    auto g = load(kGdu);
    ASSERT_TRUE(g) << g.error();
    // Two files of 5000 each. The folders have no asize here, which must not be taken for an
    // error.
    EXPECT_EQ(g.value().root.size, 10000u);
    EXPECT_EQ(g.value().root.modified, 1797418432u);
    auto z = load(zstd_of(kNcdu));
    ASSERT_TRUE(z) << z.error();
    EXPECT_EQ(z.value().root.size, 10003u);
    // Two zstd frames one after the other are one stream, as zstd writes them.
    std::string half1 = kNcdu.substr(0, 100), half2 = kNcdu.substr(100);
    auto two = load(zstd_of(half1) + zstd_of(half2));
    ASSERT_TRUE(two) << two.error();
    EXPECT_EQ(two.value().root.size, 10003u);
}

TEST(ExportRead, LaterMinorVersionsAndUnknownFieldsAreRead) {
    for (std::string text : {
             "[1,0,{},[{\"name\":\"/r\"},{\"name\":\"f\",\"asize\":7}]]",
             "[1,9999,{\"new\":[1,{\"x\":null}]},[{\"name\":\"/r\",\"extra\":{\"a\":[true]}},"
             "{\"name\":\"f\",\"asize\":7,\"later\":\"x\"}],{\"appended\":1}]",
             " \n[ 1 , 2 , { } , [ { \"name\" : \"/r\" } , { \"name\" : \"f\" , \"asize\" : 7 } ] ] \n",
             // Keys spelled with escapes, or longer than any ncdu writes, read the same.
             "[1,2,{},[{\"n\\u0061me\":\"/r\"},{\"name\":\"f\",\"a\\u0073ize\":7,\"a-key-longer-than-15\":1}]]",
         }) {
        auto r = load(text);
        ASSERT_TRUE(r) << r.error() << "\n" << text;
        EXPECT_EQ(r.value().root.size, 7u) << text;
    }
}

TEST(ExportRead, EscapedNamesDecode) {
    auto r = snap("[1,2,{},[{\"name\":\"/r\"},{\"name\":\"q\\\"\\\\\\t\\u00e9\\ud83d\\ude00\\ud800x\",\"asize\":1}]]");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r.value().nodes[0].name, "q\"\\\t\xc3\xa9\xf0\x9f\x98\x80\xef\xbf\xbdx");
}

TEST(ExportRead, DamagedExportsGiveAClearError) {
    std::string deep = "[1,2,{},[{\"name\":\"/r\"}";
    // With the root this makes 201 open folders; the closing brackets are added further down,
    // where the depth limit is tested.
    for (int i = 0; i < 200; ++i) deep += ",[{\"name\":\"d\"}";
    std::string long_name(5000, 'n');
    std::string crowd = "[1,2,{},[{\"name\":\"/r\"}";  // more entries than a folder has mostly
    for (int i = 0; i < 100; ++i) crowd += ",{\"name\":\"f-" + std::to_string(i) + "\"}";
    struct Case {
        // Raw bytes as a source would deliver them, plain or compressed.
        std::string bytes;
        // A part of the message that must appear. The size cases mark the range: 2^64 and 2^63 are
        // both refused, and two files of 9000000000000000000 bytes are each accepted but refused
        // as a sum, although 18000000000000000000 would still fit in an unsigned 64-bit number.
        // Totals thus stay within the signed range.
        std::string error;
    } cases[] = {
        {"", "the file is empty"},
        {"  \n", "the file is empty"},
        {"hello", "not JSON of ncdu's export format"},
        {"{\"a\":1}", "not JSON of ncdu's export format"},
        {"[2,0,{},[{\"name\":\"/r\"}]]", "format version 2"},
        {"[1,2,{},[{\"name\":\"/r\"},{\"name\":\"f\",\"asize\":", "the file ends early"},
        {"[1,2,{},[{\"name\":\"/r\"},{\"name\":\"f", "ends inside a string"},
        {"[1,2,{},[{\"name\":\"/r\"}", "the file ends early"},
        {"[1,2,{},{\"name\":\"/r\"}]", "not a folder"},
        {"[1,2,{},[{\"asize\":1}]]", "has no \"name\""},
        {"[1,2,{},[{\"name\":\"\"}]]", "empty name"},
        {"[1,2,{},[{\"name\":\"/r\"},{\"name\":\"f\",\"asize\":-5}]]", "\"asize\" is negative"},
        {"[1,2,{},[{\"name\":\"/r\"},{\"name\":\"f\",\"asize\":18446744073709551616}]]", "\"asize\" is too large"},
        {"[1,2,{},[{\"name\":\"/r\"},{\"name\":\"f\",\"dsize\":9223372036854775808}]]", "\"dsize\" is too large"},
        {"[1,2,{},[{\"name\":\"/r\"},{\"name\":\"f\",\"asize\":1.5}]]", "not a whole number"},
        {"[1,2,{},[{\"name\":\"/r\"},{\"name\":\"f\",\"asize\":9000000000000000000},"
         "{\"name\":\"g\",\"asize\":9000000000000000000}]]",
         "add up to more than can be counted"},
        {"[1,2,{},[{\"name\":\"/r\"},{\"name\":\"f\"},[{\"name\":\"f\"}]]]", "two entries of the same name"},
        {crowd + ",{\"name\":\"f-3\"}]]", "two entries of the same name"},
        {"[1,2,{},[{\"name\":\"/r\"},{\"name\":\"a\\u0000b\"}]]", "NUL"},
        {"[1,2,{},[{\"name\":\"/r\\u0000\"}]]", "NUL"},
        {"[1,2,{},[{\"name\":\"/r\"},{\"name\":\"../../etc\"}]]", "holds a \"/\""},
        {"[1,2,{},[{\"name\":\"/r\"},[{\"name\":\"..\"}]]]", "named \"..\""},
        {"[1,2,{},[{\"name\":\"/r\"},{\"name\":\".\"}]]", "named \".\""},
        {"[1,2,{},[{\"name\":\"/r\"},{\"name\":\"" + long_name + "\"}]]", "longer than 4096 bytes"},
        {"[1,2,{},[{\"name\":\"/r\"},{\"name\":\"a\nb\"}]]", "control character"},
        {"[1,2,{},[{\"name\":\"/r\"},{\"name\":\"f\",\"hlnkc\":yes}]]", "true or false"},
        {"[1,2,{},[{\"name\":\"/r\"},{\"name\":\"f\"}]] x", "more data after the end"},
        {"[1,2,{},[{\"name\":\"/r\"},\"f\"]]", "expected an entry"},
        {"[1,2,{\"x\":" + std::string(100, '[') + std::string(100, ']') + "},[{\"name\":\"/r\"}]]",
         "nested too deeply"},
        {zstd_of(kNcdu).substr(0, 40), "compressed stream"},
        {std::string("\x28\xb5\x2f\xfd") + std::string(40, '\x55'), "compressed stream is damaged"},
    };
    for (const auto& c : cases) {
        auto r = load(c.bytes);
        ASSERT_FALSE(r) << c.bytes.substr(0, 200);
        EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error() << "\nwanted: " << c.error;
        // Every refusal has to say where in the input it happened.
        EXPECT_NE(r.error().find("(at byte "), std::string::npos) << r.error();
        auto s = snap(c.bytes);
        EXPECT_FALSE(s) << "the full reader agrees: " << c.bytes.substr(0, 200);
        // All three ways in must refuse the same input, so a check added to one reader and not to
        // the others shows up here.
        EXPECT_FALSE(check_export_bytes(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()));
    }
    // Folder nesting has a limit of its own; below it any depth reads.
    ExportLimits shallow;
    shallow.max_depth = 100;
    // 201 brackets close the folders and the root, and the last one closes the export itself. The
    // text is valid, so the depth limit is the only reason to refuse it.
    const std::string nested = deep + std::string(201, ']') + "]";
    auto src = memory_source(nested);
    auto r = load_engine_tree(*src, shallow);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("nested more than 100 levels"), std::string::npos) << r.error();
    // The same text reads under the default limits, which proves that the refusal came from
    // max_depth and not from a mistake in the brackets.
    auto fine = load(nested);
    EXPECT_TRUE(fine) << fine.error();
}

// A compressed export in a file is decompressed on a thread of its own, ahead of the parse: read that way,
// every export reads as it does from memory, and a damaged or cut one fails with the same error at the
// same byte, also when the parse stops while the thread is still ahead.
TEST(ExportRead, CompressedFilesReadAheadReadAsFromMemory) {
    // 40 folders of 2000 files each, 80000 files in all. Sizes differ from folder to folder
    // because the folder's number is added.
    std::string big = "[1,2,{},[{\"name\":\"/r\"}";
    for (int d = 0; d < 40; ++d) {
        big += ",[{\"name\":\"dir" + std::to_string(d) + "\"}";
        for (int f = 0; f < 2000; ++f)
            big += ",{\"name\":\"file-" + std::to_string(f) + ".txt\",\"asize\":" + std::to_string(f + d) + "}";
        big += "]";
    }
    big += "]]";
    ASSERT_GT(big.size(), 2u << 20);  // more than the thread reads ahead
    const std::string zbig = zstd_of(big);
    std::string damaged = zbig;
    // Inverts 64 bytes and keeps the length, so the stream breaks in its content and not by ending
    // early.
    for (std::size_t i = zbig.size() / 2; i < zbig.size() / 2 + 64; ++i) damaged[i] = static_cast<char>(~damaged[i]);
    // The first 22 bytes of big are the header and the root's opening entry. They are written
    // again here with a negative size behind them, and the rest follows unchanged, so the parse
    // stops at once while megabytes are still to be decompressed.
    const std::string bad_start = "[1,2,{},[{\"name\":\"/r\"},{\"name\":\"f\",\"asize\":-1}" + big.substr(22);
    struct Case {
        const char* what;
        // The last two cases are intact frames around faulty JSON, so their errors must come from
        // the parser; the cut and the damaged one fail in the decompression.
        std::string bytes;  // as the file holds them
    } cases[] = {
        {"a large export", zbig},
        {"the small export", zstd_of(kNcdu)},
        {"an empty one", zstd_of("")},
        {"cut short", zbig.substr(0, zbig.size() * 3 / 5)},
        {"damaged in the middle", damaged},
        {"wrong at its start, with megabytes after", zstd_of(bad_start)},
        {"a number cut at a buffer's end", zstd_of(big.substr(0, (1u << 18) + 1))},
    };
    TempDir t;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = t / "export.json.zst";
        {
            // The inner scope closes the stream, so all bytes are in the file before it is opened
            // for reading. The path is used again for each case, hence the truncation.
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << c.bytes;
        }
        auto from_memory = load(c.bytes);
        auto src = open_export_source(file);
        ASSERT_TRUE(src) << src.error();
        auto from_file = load_engine_tree(*src.value());
        ASSERT_EQ(bool(from_file), bool(from_memory));
        if (!from_memory) {
            // The message includes the byte position, so equal text also means that both stopped
            // at the same place.
            EXPECT_EQ(from_file.error(), from_memory.error());
            // There is no tree to compare after a failure, and value() may not be used.
            continue;
        }
        EXPECT_EQ(from_file.value().files, from_memory.value().files);
        EXPECT_EQ(from_file.value().root.size, from_memory.value().root.size);
    }
}

TEST(ExportRead, FuzzEntryAcceptsAValidExport) {
    // The counterpart to the refusals above: an entry point that turned everything down would pass
    // those.
    EXPECT_TRUE(check_export_bytes(reinterpret_cast<const std::uint8_t*>(kNcdu.data()), kNcdu.size()));
}

TEST(ExportRead, SnapshotKeepsEveryEntryAndStopsAtItsLimit) {
    std::string big = "[1,2,{},[{\"name\":\"/r\"}";
    for (int d = 0; d < 30; ++d) {
        big += ",[{\"name\":\"dir" + std::to_string(d) + "\"}";
        for (int f = 0; f < 700; ++f)
            big += ",{\"name\":\"a-rather-long-file-name-" + std::to_string(f) +
                   ".txt\",\"asize\":" + std::to_string(f) + "}";
        big += "]";
    }
    big += "]]";
    ASSERT_GT(big.size(), 1u << 19) << "crosses the reader's buffer several times";
    auto s = snap(big);
    ASSERT_TRUE(s) << s.error();
    // 30 folders with 700 files each are 30 * 701 entries, and the root makes 21031.
    EXPECT_EQ(s.value().nodes.size(), 30u * 701 + 1);
    // Sizes run from 0 to 699 in each folder, so a folder holds 244650 bytes and the whole
    // 7339500.
    EXPECT_EQ(s.value().root().size, 30u * (699 * 700 / 2));
    auto shown = load(big);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown.value().files, 30u * 700) << "counts include trimmed entries";
    const auto& d0 = shown.value().root.data->children[0];
    // The largest entries stay and the rest are folded into "[Other]", which comes on top of the
    // limit and stands last whatever its size.
    EXPECT_EQ(d0.data->children.size(), kMaxChildren + 1);
    EXPECT_EQ(d0.data->children.back().name, "[Other]");
    auto src = memory_source(big);
    // Going over the limit is an error. A snapshot cut short without notice would make a compare
    // report the lost entries as removed.
    auto capped = read_snapshot(*src, 1000);
    ASSERT_FALSE(capped);
    EXPECT_NE(capped.error().find("more than 1000 entries"), std::string::npos);
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, which the callers' checks then catch.
std::string slurp(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(ExportWrite, RoundTripsPlainAndCompressed) {
    TempDir t;
    auto s = snap(kNcdu);
    ASSERT_TRUE(s);
    for (std::string name : {"out.json", "out.json.zst"}) {
        // The ending of the name decides on compression. Program, version and time belong to the
        // new export, so the 42 must come back and not the timestamp of the export that was read.
        auto w = ExportWriter::open(t / name, "kelvara", "1.0", 42);
        ASSERT_TRUE(w) << w.error();
        write_snapshot(s.value(), *w.value());
        // Must come before the file is read: until finish succeeds, nothing appears under the
        // target name.
        ASSERT_TRUE(w.value()->finish());
        std::string bytes = slurp(t / name);
        // The four bytes open a zstd frame: the .zst file must start with them and the plain one
        // must not.
        EXPECT_EQ(bytes.rfind("\x28\xb5\x2f\xfd", 0) == 0, name.ends_with(".zst")) << name;
        auto back = snap(bytes);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(back.value().meta->progname, "kelvara");
        EXPECT_EQ(back.value().meta->timestamp, 42u);
        EXPECT_EQ(back.value().root_path, "/data/r");
        ASSERT_EQ(back.value().nodes.size(), s.value().nodes.size());
        // Compared by index, so the order of the entries has to survive as well as their contents.
        for (std::size_t i = 0; i < s.value().nodes.size(); ++i) {
            EXPECT_EQ(back.value().nodes[i].name, s.value().nodes[i].name) << "raw bytes kept";
            EXPECT_EQ(back.value().nodes[i].size, s.value().nodes[i].size);
            EXPECT_EQ(back.value().nodes[i].disk, s.value().nodes[i].disk);
        }
    }
}

TEST(ExportWrite, NamesAreEscapedAsJson) {
    std::string out;
    append_json_string(out, std::string("a\"b\\c\n\x01\x7f\xff", 9));
    EXPECT_EQ(out, std::string("a\\\"b\\\\c\\u000a\\u0001\\u007f\xff"));
}

TEST(ExportWrite, AnUnfinishedExportLeavesTheOldFileAlone) {
    TempDir t;
    std::string target = t / "keep.json";
    { std::ofstream(target) << "old contents"; }
    {
        // The scope ends the writer's life with a root written but finish not called; its
        // destructor has to clear up the temporary file.
        auto w = ExportWriter::open(target, "kelvara", "1.0", 1);
        ASSERT_TRUE(w);
        ExportEntry e;
        e.name = "/x";
        e.is_dir = true;
        w.value()->root(e);
        // Dropped without finish, as a cancelled or failed export is.
    }
    EXPECT_EQ(slurp(target), "old contents");
    std::size_t files = 0;
    for (const auto& _ : std::filesystem::directory_iterator(t.path())) (void)_, ++files;
    EXPECT_EQ(files, 1u) << "no temporary file left behind";
    // Both of these fail on opening, before any entry is written, so a long export does not run
    // only to fail at its end.
    auto bad = ExportWriter::open(t / "missing-folder/x.json", "kelvara", "1.0", 1);
    EXPECT_FALSE(bad);
    auto dir = ExportWriter::open(t.str(), "kelvara", "1.0", 1);
    EXPECT_FALSE(dir) << "a folder is never replaced";
}

// ---- compare ----

const std::string kOld =
    "[1,2,{},[{\"name\":\"/r\"},"
    "{\"name\":\"same\",\"asize\":100},"
    "{\"name\":\"grows\",\"asize\":1000},"
    "{\"name\":\"shrinks\",\"asize\":5000},"
    "{\"name\":\"kind\",\"asize\":10},"
    "[{\"name\":\"gone\"},{\"name\":\"x\",\"asize\":300},[{\"name\":\"deeper\"},{\"name\":\"y\",\"asize\":200}]],"
    "[{\"name\":\"moved\"},{\"name\":\"a\",\"asize\":50},{\"name\":\"b\",\"asize\":50}]]]";
// Against kOld, "gone" is missing, "fresh" is new but empty, and "kind" has turned from a file
// into a folder. In "moved" 10 bytes pass from b to a, so the folder itself still totals 100.
const std::string kNew =
    "[1,2,{},[{\"name\":\"/r\"},"
    "{\"name\":\"same\",\"asize\":100},"
    "{\"name\":\"grows\",\"asize\":4000},"
    "{\"name\":\"shrinks\",\"asize\":4000},"
    "[{\"name\":\"kind\"},{\"name\":\"k\",\"asize\":20}],"
    "{\"name\":\"fresh\",\"asize\":0},"
    "[{\"name\":\"moved\"},{\"name\":\"a\",\"asize\":60},{\"name\":\"b\",\"asize\":40}]]]";

TEST(Compare, KnownChangesComeLargestFirst) {
    auto a = snap(kOld), b = snap(kNew);
    ASSERT_TRUE(a && b);
    Comparison c = compare_snapshots(a.value(), b.value());
    EXPECT_EQ(c.old_total, 6710u);
    EXPECT_EQ(c.new_total, 8220u);
    EXPECT_EQ(c.total_delta, 1510);
    // Ordered by the size of the change without its sign, and by path where that is equal. A
    // removed folder is one row with its whole size (300 + 200), not a row per file. An entry that
    // changes kind gives two rows, New and Removed. "moved" has no row of its own as its total is
    // unchanged, and the root is not listed although it grew by 1510.
    struct Want {
        std::string path;
        std::uint64_t o, n;
        std::int64_t d;
        ChangeStatus s;
    } want[] = {
        {"/r/grows", 1000, 4000, 3000, ChangeStatus::Grown}, {"/r/shrinks", 5000, 4000, -1000, ChangeStatus::Shrunk},
        {"/r/gone", 500, 0, -500, ChangeStatus::Removed},    {"/r/kind", 0, 20, 20, ChangeStatus::New},
        {"/r/kind", 10, 0, -10, ChangeStatus::Removed},      {"/r/moved/a", 50, 60, 10, ChangeStatus::Grown},
        {"/r/moved/b", 50, 40, -10, ChangeStatus::Shrunk},   {"/r/fresh", 0, 0, 0, ChangeStatus::New},
    };
    ASSERT_EQ(c.changes.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c.changes[i].path, want[i].path);
        EXPECT_EQ(c.changes[i].old_size, want[i].o);
        EXPECT_EQ(c.changes[i].new_size, want[i].n);
        EXPECT_EQ(c.changes[i].delta, want[i].d);
        EXPECT_EQ(c.changes[i].status, want[i].s);
    }
    // The other way round, every change turns over.
    Comparison back = compare_snapshots(b.value(), a.value());
    EXPECT_EQ(back.total_delta, -1510);
    // New and Removed change places, but the number of rows stays the same.
    EXPECT_EQ(back.changes.size(), c.changes.size());
    EXPECT_EQ(compare_snapshots(a.value(), a.value()).changes.size(), 0u);
}

TEST(Compare, ATrimmedTreeIsMatchedAgainstItsOtherEntry) {
    // The engine's tree of a folder of 600 files keeps 500 and "[Other]"; the export lists all 600.
    std::string full = "[1,2,{},[{\"name\":\"/r\"},[{\"name\":\"many\"}";
    auto dir = std::make_unique<DirectoryData>();
    std::vector<InMemoryNode> kids;
    std::uint64_t total = 0;
    for (int i = 0; i < 600; ++i) {
        full += ",{\"name\":\"f" + std::to_string(i) + "\",\"asize\":" + std::to_string(1000 + i) + "}";
        InMemoryNode n;
        n.name = ShortName("f" + std::to_string(i));
        // Being the largest, f599 is sure to survive the cut, so its growth from 1599 to 1606 can
        // be seen under its own name.
        n.size = 1000 + i + (i == 599 ? 7 : 0);  // the largest file grew by 7 bytes
        // Added up before the cut and before the node is moved away, so the total covers all 600
        // files.
        total += n.size;
        kids.push_back(std::move(n));
    }
    full += "]]]";
    // The smallest files, f0 to f99, end up in "[Other]" with 104950 bytes together.
    sort_and_cap(kids, total);
    InMemoryNode many;
    many.name = ShortName("many");
    many.set_kind(NodeKind::Folder);
    many.data = std::move(dir);
    many.data->children = std::move(kids);
    recalculate_node(many);
    many.size = total;
    InMemoryNode root;
    root.set_kind(NodeKind::Folder);
    root.data = std::make_unique<DirectoryData>();
    root.data->children.push_back(std::move(many));
    recalculate_node(root);

    auto old_tree = snap(full);
    ASSERT_TRUE(old_tree);
    // The root path is passed in, as this root node was never given a name.
    Snapshot now = snapshot_of(root, "/r");
    Comparison c = compare_snapshots(old_tree.value(), now);
    EXPECT_EQ(c.total_delta, 7);
    // The folder and f599 each grew by 7. The files found only in the export have to be set
    // against "[Other]", or they would come out as 100 removals.
    ASSERT_EQ(c.changes.size(), 2u) << "no file reported new or removed for being out of sight";
    EXPECT_EQ(c.changes[0].path, "/r/many");
    EXPECT_EQ(c.changes[1].path, "/r/many/f599");
    EXPECT_EQ(c.changes[1].delta, 7);
}

TEST(Compare, NamesThatReadTheSameAreMatchedByTheirBytes) {
    // "a\xfe" kept its size and "a\xff" grew; as text both read "a\uFFFD" and could be taken for each other.
    const std::string before =
        "[1,2,{},[{\"name\":\"/r\"},{\"name\":\"a\xfe\",\"asize\":5},{\"name\":\"a\xff\",\"asize\":2}]]";
    const std::string after =
        "[1,2,{},[{\"name\":\"/r\"},{\"name\":\"a\xff\",\"asize\":3},{\"name\":\"a\xfe\",\"asize\":5}]]";
    auto a = snap(before);
    auto b = snap(after);
    ASSERT_TRUE(a && b);
    // Pairing them by their order or their shown text could match 5 with 3 and 2 with 5, giving
    // one shrunk and one grown entry in place of a single change of 1.
    Comparison c = compare_snapshots(a.value(), b.value());
    EXPECT_EQ(c.total_delta, 1);
    ASSERT_EQ(c.changes.size(), 1u);
    // Paths in the result are for display and carry U+FFFD, so they cannot tell the two files
    // apart.
    EXPECT_EQ(c.changes[0].path, "/r/a\xEF\xBF\xBD");
    EXPECT_EQ(to_str(c.changes[0].status), "grown");
    EXPECT_EQ(c.changes[0].delta, 1);
    // The engine's tree holds the bytes too: compared with the export it was read from, nothing changed.
    auto engine = load(after);
    ASSERT_TRUE(engine);
    EXPECT_TRUE(compare_snapshots(b.value(), snapshot_of(engine.value().root, "/r")).changes.empty());
}

TEST(Compare, AnExportAgainstTheTrimmedTreeBuiltFromItFindsNoChange) {
    // Folders above the trim, one whose cut entries are all empty (no "[Other]"), and names that are not
    // UTF-8, which both hold as bytes.
    std::string text = "[1,2,{},[{\"name\":\"/r\"},{\"name\":\"bad\xff\",\"asize\":3}";
    for (int d = 0; d < 2; ++d) {
        text += ",[{\"name\":\"d" + std::to_string(d) + "\"}";
        // d0 gets sizes 0 to 599, so its cut entries still add up to something. d1 gets 500 files
        // of 1 byte and 100 of none, so what is cut there adds up to 0.
        for (int i = 0; i < 600; ++i)
            text += ",{\"name\":\"f" + std::to_string(i) +
                    "\xfe\",\"asize\":" + std::to_string(d == 0 ? i : (i < 500 ? 1 : 0)) + "}";
        text += ",[{\"name\":\"empty\"}]]";
    }
    text += "]]";
    auto full = snap(text);
    auto engine = load(text);
    ASSERT_TRUE(full && engine);
    // d1 is child 1 because d0, with 179700 bytes, sorts ahead of its 500. With no "[Other]" to
    // point to the cut, the compare must still not report the absent empty entries as removed.
    ASSERT_EQ(engine.value().root.data->children[1].data->children.size(), kMaxChildren) << "cut without [Other]";
    Comparison c = compare_snapshots(full.value(), snapshot_of(engine.value().root, "/r"));
    EXPECT_EQ(c.total_delta, 0);
    // Fails once per unexpected change and names it, which says more than a wrong count would.
    for (const auto& ch : c.changes) ADD_FAILURE() << ch.path << " " << to_str(ch.status) << " " << ch.delta;
}

}  // namespace
}  // namespace kelvara::interchange
