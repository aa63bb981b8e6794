// Classification by extension and the extension-kind lookup.
#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "classify.h"

namespace kelvara {
namespace {

// Pins the mapping from file names to categories and from extensions to descriptions. Paths go
// through classify_file, bare names through classify_name and lone extensions through match_ext,
// and the same category names are expected from all three. The second test walks one list of
// extensions through both match_ext and classify_name, so the two cannot drift apart on a listed
// extension. The last test covers get_extension_kind, whose answer for a known type comes from the
// MIME database of the machine running it.
TEST(ClassifyFile, ByExtension) {
    // Only what follows the last dot of the last path component counts: "archive.tar.gz" is looked
    // up as "gz", and "/music/a.b/track.FLAC" ignores the dot in its folder. A trailing slash does
    // not hide the extension, so "dir.mp4/" is Video. "Makefile" has no dot and is Other, while
    // "build.makefile" is Code.
    struct Case {
        const char* path;
        const char* category;
    } cases[] = {
        {"photo.JPG", "Image"},
        {"Song.Mp3", "Audio"},
        {"archive.tar.gz", "Archive"},
        {"/a/b/x.tar-gz", "Archive"},
        {"README", "Other"},
        {".zshrc", "Other"},
        {"notes.", "Other"},
        {"x.c", "Code"},
        {"x.z", "Archive"},
        {"x.Z", "Archive"},
        {"Makefile", "Other"},
        {"build.makefile", "Code"},
        {"x.Dockerfile", "Code"},
        {"deck.key-tef", "Document"},
        {"/music/a.b/track.FLAC", "Audio"},
        {"dir.mp4/", "Video"},
        {"/x/..", "Other"},
        {"/", "Other"},
        {"..jpg", "Image"},
        {"file.\xFF\xFE", "Other"},
        {"movie.mp\xC3\xA9", "Other"},
        {"x.sparsebundle", "Archive"},
        {"x.averyveryverylongextension", "Other"},
        {"lib.so", "System"},
        {"a.woff2", "System"},
        {"data.SQLITE", "Code"},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_file(c.path), c.category) << c.path;
}

TEST(MatchExt, TableHasExactly207DistinctEntries) {
    // Every listed extension maps to its category; counts per category as listed.
    struct Cat {
        const char* name;
        std::vector<const char*> exts;
    } cats[] = {
        {"Audio", {"aac", "aif", "aiff", "flac", "m4a", "mid", "midi", "mp3", "ogg", "opus", "wav", "wma"}},
        {"Video", {"3gp", "avi", "flv", "m4v", "mkv", "mov", "mp4", "mpeg", "mpg", "ogv", "webm", "wmv"}},
        {"Image", {"ai",   "bmp", "cr2", "dds", "eps", "exr", "fig",    "gif", "hdr", "heic", "heif", "ico",
                   "jpeg", "jpg", "nef", "png", "psd", "raw", "sketch", "svg", "tga", "tif",  "tiff", "webp"}},
        {"Document", {"adoc", "asciidoc", "azw",     "csv",         "doc",  "docx", "epub", "key",   "key-tef",   "log",
                      "md",   "mobi",     "numbers", "numbers-tef", "odp",  "ods",  "odt",  "pages", "pages-tef", "pdf",
                      "ppt",  "pptx",     "rst",     "rtf",         "rtfd", "tex",  "txt",  "xls",   "xlsx"}},
        {"Archive",
         {"7z",   "ar",    "bz2", "cab",          "cdr",         "dmg", "gz",      "img",    "iso",    "lz",
          "lzma", "pkg",   "rar", "sparsebundle", "sparseimage", "tar", "tar-bz2", "tar-gz", "tar-xz", "tbz2",
          "tgz",  "toast", "txz", "vcd",          "wim",         "xz",  "z",       "zip"}},
        {"Code",
         {"bash", "bat",  "c",          "cc",   "clj",   "cljc", "cljs", "cmake", "cmd",        "cpp",    "cs",
          "css",  "diff", "dockerfile", "edn",  "erl",   "ex",   "exs",  "fs",    "go",         "gradle", "groovy",
          "h",    "hpp",  "hrl",        "hs",   "html",  "java", "js",   "json",  "jsx",        "kt",     "kts",
          "less", "lua",  "makefile",   "mk",   "patch", "php",  "pl",   "pm",    "properties", "ps1",    "py",
          "r",    "rb",   "rs",         "sass", "scala", "scss", "sh",   "sql",   "sqlite",     "svelte", "swift",
          "t",    "toml", "ts",         "tsx",  "vue",   "wasm", "xml",  "yaml",  "yml",        "zsh"}},
        {"System", {"app", "bak", "bin",   "config", "dat",   "deb",  "desktop", "dll",  "dylib",    "elf",
                    "env", "eot", "exe",   "fon",    "ini",   "lnk",  "local",   "lock", "manifest", "masreceipt",
                    "msi", "otf", "pid",   "plist",  "prefs", "rpm",  "run",     "so",   "sock",     "swap",
                    "swp", "sys", "theme", "tmp",    "ttf",   "woff", "woff2"}},
    };
    // Shared by all categories, so an extension repeated under a second category is caught as well
    // as one repeated within its own.
    std::set<std::string> seen;
    for (const auto& c : cats)
        for (const char* e : c.exts) {
            EXPECT_EQ(match_ext(e), c.name) << e;
            std::string upper = e;
            // The cast to unsigned char is needed because toupper is undefined for negative values
            // other than EOF. Digits and hyphens pass through unchanged, so "tar-gz" becomes
            // "TAR-GZ".
            for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            EXPECT_EQ(classify_name(std::string("file.") + upper), c.name) << upper;
            EXPECT_TRUE(seen.insert(e).second) << e << " listed twice";
        }
    // 12 Audio + 12 Video + 24 Image + 29 Document + 28 Archive + 65 Code + 37 System = 207. The
    // number counts the list above, so an extension added there must raise it too.
    EXPECT_EQ(seen.size(), 207u);
    // match_ext wants the whole extension in lower case: "JPG" misses here although classify_name
    // accepts it, and neither the prefix "jp" nor the longer "jpgx" matches "jpg".
    for (const char* e : {"", "JPG", "o", "jp", "jpgx", "tar.gz", "docker"}) EXPECT_EQ(match_ext(e), "Other") << e;
}

TEST(ExtensionKind, FromTheMimeDatabaseElseDocument) {
    // shared-mime-info knows png; its description is whatever the database says, but never the fallback.
    std::string png = get_extension_kind("png");
    EXPECT_FALSE(png.empty());
    EXPECT_NE(png, "Document");
    EXPECT_NE(png.find("PNG"), std::string::npos) << png;
    EXPECT_EQ(get_extension_kind("qqzzunknownext"), "Document");
    // The explicit length of 4 keeps the NUL inside the string; without it the argument would end
    // at "pn".
    EXPECT_EQ(get_extension_kind(std::string("pn\0g", 4)), "Document");
    EXPECT_EQ(get_extension_kind(""), "Document");
}

}  // namespace
}  // namespace kelvara
