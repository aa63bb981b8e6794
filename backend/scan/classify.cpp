/*
 * Maps a file name to a category by its extension. One list of extensions is sorted at compile
 * time and feeds two lookups: match_ext searches it as text, while classify_type goes through a
 * hash table of packed integer keys built from the same list. classify_file reduces a path to its
 * last component, classify_name turns the type into its name, and both end in classify_type.
 * Everything is constant data, so calls from several threads do not disturb each other. Whatever
 * is not found becomes Other.
 */
#include "classify.h"

#include <algorithm>
#include <array>
#include <bit>
#include <compare>
#include <cstdint>
#include <cstring>

#include "file_tree.h"

namespace kelvara {

namespace {
struct ExtEntry {
    std::string_view ext;
    std::string_view category;
};

// Sorted by extension at compile time so the lookup is a binary search over fixed text.
constexpr auto kTable = [] {
    // Rows may stand in any order but must be lower-case ASCII, because classify_type lower-cases
    // the name before looking. The count has to match the rows: too many do not compile, and too
    // few leave entries with an empty extension, whose key is the zero key that marks a free slot.
    std::array<ExtEntry, 207> t{{
        {"aac", "Audio"},
        {"aif", "Audio"},
        {"aiff", "Audio"},
        {"flac", "Audio"},
        {"m4a", "Audio"},
        {"mid", "Audio"},
        {"midi", "Audio"},
        {"mp3", "Audio"},
        {"ogg", "Audio"},
        {"opus", "Audio"},
        {"wav", "Audio"},
        {"wma", "Audio"},
        {"3gp", "Video"},
        {"avi", "Video"},
        {"flv", "Video"},
        {"m4v", "Video"},
        {"mkv", "Video"},
        {"mov", "Video"},
        {"mp4", "Video"},
        {"mpeg", "Video"},
        {"mpg", "Video"},
        {"ogv", "Video"},
        {"webm", "Video"},
        {"wmv", "Video"},
        {"ai", "Image"},
        {"bmp", "Image"},
        {"cr2", "Image"},
        {"dds", "Image"},
        {"eps", "Image"},
        {"exr", "Image"},
        {"fig", "Image"},
        {"gif", "Image"},
        {"hdr", "Image"},
        {"heic", "Image"},
        {"heif", "Image"},
        {"ico", "Image"},
        {"jpeg", "Image"},
        {"jpg", "Image"},
        {"nef", "Image"},
        {"png", "Image"},
        {"psd", "Image"},
        {"raw", "Image"},
        {"sketch", "Image"},
        {"svg", "Image"},
        {"tga", "Image"},
        {"tif", "Image"},
        {"tiff", "Image"},
        {"webp", "Image"},
        {"adoc", "Document"},
        {"asciidoc", "Document"},
        {"azw", "Document"},
        {"csv", "Document"},
        {"doc", "Document"},
        {"docx", "Document"},
        {"epub", "Document"},
        {"key", "Document"},
        {"key-tef", "Document"},
        {"log", "Document"},
        {"md", "Document"},
        {"mobi", "Document"},
        {"numbers", "Document"},
        {"numbers-tef", "Document"},
        {"odp", "Document"},
        {"ods", "Document"},
        {"odt", "Document"},
        {"pages", "Document"},
        {"pages-tef", "Document"},
        {"pdf", "Document"},
        {"ppt", "Document"},
        {"pptx", "Document"},
        {"rst", "Document"},
        {"rtf", "Document"},
        {"rtfd", "Document"},
        {"tex", "Document"},
        {"txt", "Document"},
        {"xls", "Document"},
        {"xlsx", "Document"},
        {"7z", "Archive"},
        {"ar", "Archive"},
        {"bz2", "Archive"},
        {"cab", "Archive"},
        {"cdr", "Archive"},
        {"dmg", "Archive"},
        {"gz", "Archive"},
        {"img", "Archive"},
        {"iso", "Archive"},
        {"lz", "Archive"},
        {"lzma", "Archive"},
        {"pkg", "Archive"},
        {"rar", "Archive"},
        {"sparsebundle", "Archive"},
        {"sparseimage", "Archive"},
        {"tar", "Archive"},
        {"tar-bz2", "Archive"},
        {"tar-gz", "Archive"},
        {"tar-xz", "Archive"},
        {"tbz2", "Archive"},
        {"tgz", "Archive"},
        {"toast", "Archive"},
        {"txz", "Archive"},
        {"vcd", "Archive"},
        {"wim", "Archive"},
        {"xz", "Archive"},
        {"z", "Archive"},
        {"zip", "Archive"},
        {"bash", "Code"},
        {"bat", "Code"},
        {"c", "Code"},
        {"cc", "Code"},
        {"clj", "Code"},
        {"cljc", "Code"},
        {"cljs", "Code"},
        {"cmake", "Code"},
        {"cmd", "Code"},
        {"cpp", "Code"},
        {"cs", "Code"},
        {"css", "Code"},
        {"diff", "Code"},
        {"dockerfile", "Code"},
        {"edn", "Code"},
        {"erl", "Code"},
        {"ex", "Code"},
        {"exs", "Code"},
        {"fs", "Code"},
        {"go", "Code"},
        {"gradle", "Code"},
        {"groovy", "Code"},
        {"h", "Code"},
        {"hpp", "Code"},
        {"hrl", "Code"},
        {"hs", "Code"},
        {"html", "Code"},
        {"java", "Code"},
        {"js", "Code"},
        {"json", "Code"},
        {"jsx", "Code"},
        {"kt", "Code"},
        {"kts", "Code"},
        {"less", "Code"},
        {"lua", "Code"},
        {"makefile", "Code"},
        {"mk", "Code"},
        {"patch", "Code"},
        {"php", "Code"},
        {"pl", "Code"},
        {"pm", "Code"},
        {"properties", "Code"},
        {"ps1", "Code"},
        {"py", "Code"},
        {"r", "Code"},
        {"rb", "Code"},
        {"rs", "Code"},
        {"sass", "Code"},
        {"scala", "Code"},
        {"scss", "Code"},
        {"sh", "Code"},
        {"sql", "Code"},
        {"sqlite", "Code"},
        {"svelte", "Code"},
        {"swift", "Code"},
        {"t", "Code"},
        {"toml", "Code"},
        {"ts", "Code"},
        {"tsx", "Code"},
        {"vue", "Code"},
        {"wasm", "Code"},
        {"xml", "Code"},
        {"yaml", "Code"},
        {"yml", "Code"},
        {"zsh", "Code"},
        {"app", "System"},
        {"bak", "System"},
        {"bin", "System"},
        {"config", "System"},
        {"dat", "System"},
        {"deb", "System"},
        {"desktop", "System"},
        {"dll", "System"},
        {"dylib", "System"},
        {"elf", "System"},
        {"env", "System"},
        {"eot", "System"},
        {"exe", "System"},
        {"fon", "System"},
        {"ini", "System"},
        {"lnk", "System"},
        {"local", "System"},
        {"lock", "System"},
        {"manifest", "System"},
        {"masreceipt", "System"},
        {"msi", "System"},
        {"otf", "System"},
        {"pid", "System"},
        {"plist", "System"},
        {"prefs", "System"},
        {"rpm", "System"},
        {"run", "System"},
        {"so", "System"},
        {"sock", "System"},
        {"swap", "System"},
        {"swp", "System"},
        {"sys", "System"},
        {"theme", "System"},
        {"tmp", "System"},
        {"ttf", "System"},
        {"woff", "System"},
        {"woff2", "System"},
    }};
    // match_ext searches with the same comparison; a different order here would make its binary
    // search miss entries.
    std::sort(t.begin(), t.end(), [](const ExtEntry& a, const ExtEntry& b) { return a.ext < b.ext; });
    return t;
}();

constexpr std::size_t kLongestExt = [] {
    std::size_t m = 0;
    for (const auto& e : kTable) m = std::max(m, e.ext.size());
    return m;
}();
// Makes a longer new extension stop the build. The key has room for 15 bytes and the buffer in
// classify_type for 16, so the limit can grow to 15 but no further without changing both.
static_assert(kLongestExt == 12);

// The walker's lookup: an extension of up to 12 bytes packed into two integers (with its length, so
// padding never matches), looked up in a table of the same keys. No text compares.
struct ExtKey {
    std::uint64_t hi = 0, lo = 0;
    // NOLINTNEXTLINE(modernize-use-nullptr): clang-tidy 14 takes the defaulted <=> for a null comparison
    constexpr auto operator<=>(const ExtKey&) const = default;
};

// Packs the first 8 bytes into hi and the next 7 into lo, first byte on top, with the length in
// the lowest byte of lo. "gz" gives hi = 0x677a000000000000 and lo = 2. The length keeps "gz"
// apart from "gz" followed by a zero byte, which has the same hi but lo = 3.
constexpr ExtKey make_key(std::string_view s) {
    ExtKey k;
    for (std::size_t i = 0; i < 8; ++i) k.hi = k.hi << 8 | (i < s.size() ? static_cast<unsigned char>(s[i]) : 0u);
    for (std::size_t i = 8; i < 15; ++i) k.lo = k.lo << 8 | (i < s.size() ? static_cast<unsigned char>(s[i]) : 0u);
    k.lo = k.lo << 8 | s.size();
    return k;
}

struct KeyedEntry {
    ExtKey key;
    FileType::Value type;
};

// The position of a name in kFileTypeNames is taken as the enum value, so the two must keep the
// same order. A category misspelled in the table does not stop the build; it turns into Other.
constexpr FileType::Value type_of(std::string_view category) {
    for (std::size_t i = 0; i < kFileTypeNames.size(); ++i)
        if (kFileTypeNames[i] == category) return static_cast<FileType::Value>(i);
    return FileType::Other;
}

// Carries the sorted list over into integer keys, so each category name is resolved while
// compiling and not during a lookup.
constexpr auto kKeyed = [] {
    std::array<KeyedEntry, kTable.size()> k{};
    for (std::size_t i = 0; i < kTable.size(); ++i) k[i] = {make_key(kTable[i].ext), type_of(kTable[i].category)};
    return k;
}();

// An open-addressed table: reading a saved scan classifies a million names, and a binary search's
// unpredictable branches took a tenth of that read. An empty slot has the zero key, which no extension
// makes (its length is never 0).
constexpr std::size_t kSlotBits = 10;
// 207 entries times 4 is 828, which fits in 1024 slots. At most a quarter is ever in use, so probe
// runs stay short and there is always a free slot to end a failed search. The 257th entry would
// need a larger kSlotBits.
static_assert(kKeyed.size() * 4 <= std::size_t{1} << kSlotBits);

// Mixes both halves by multiplication and keeps the top 10 bits, so the result lies between 0 and
// 1023 and needs no further masking. The table is filled and searched with this same function, so
// the constants can change without touching anything else.
constexpr std::size_t slot_of(const ExtKey& k) {
    return static_cast<std::size_t>(((k.hi ^ (k.lo * 0x9e3779b97f4a7c15ULL)) * 0xff51afd7ed558ccdULL) >>
                                    (64 - kSlotBits));
}

constexpr auto kSlots = [] {
    std::array<KeyedEntry, std::size_t{1} << kSlotBits> t{};
    for (const auto& e : kKeyed) {
        // On a collision the entry moves to the next free slot. The mask wraps from 1023 to 0,
        // which works because the table size is a power of two.
        std::size_t i = slot_of(e.key);
        while (t[i].key != ExtKey{}) i = (i + 1) & (t.size() - 1);
        t[i] = e;
    }
    return t;
}();

// `padded`: the extension, lower-cased, then zeros to 16 bytes. The key make_key builds, from two loads.
FileType lookup(const char (&padded)[16], std::size_t len) {
    std::uint64_t hi, lo;
    std::memcpy(&hi, padded, 8);
    std::memcpy(&lo, padded + 8, 8);
    // The byte swaps below assume that the first character is loaded into the lowest byte, which
    // holds only on little-endian machines.
    static_assert(std::endian::native == std::endian::little);
    // Swapping puts the first character on top, as in make_key. The last byte of `padded` must be
    // zero, because after the swap it is the low byte that receives the length; an extension of at
    // most 15 bytes ensures that.
    const ExtKey key{__builtin_bswap64(hi), __builtin_bswap64(lo) | len};
    // Follows the same path as the insertion. Entries are never removed, so the first free slot
    // proves that the key is absent, and since free slots exist the loop ends.
    for (std::size_t i = slot_of(key);; i = (i + 1) & (kSlots.size() - 1)) {
        if (kSlots[i].key == key) return FileType(kSlots[i].type);
        if (kSlots[i].key == ExtKey{}) return FileType::Other;
    }
}
}  // namespace

// Compares the text as given, so "JPG" is Other while "jpg" is Image; a caller has to lower-case
// first and leave out the dot. The returned view refers to a string literal and stays valid for
// the whole run.
std::string_view match_ext(std::string_view ext) {
    auto it = std::lower_bound(kTable.begin(), kTable.end(), ext,
                               [](const ExtEntry& e, std::string_view x) { return e.ext < x; });
    return (it != kTable.end() && it->ext == ext) ? it->category : std::string_view("Other");
}

FileType classify_type(std::string_view name) {
    auto dot = name.rfind('.');
    // A dot in first place marks a hidden file and not an extension, so ".zip" is Other. Only the
    // last dot counts: "a.tar.gz" is looked up as "gz".
    if (dot == std::string_view::npos || dot == 0) return FileType::Other;
    std::string_view ext = name.substr(dot + 1);
    // Nothing longer than the longest table entry can match, so no lower-cased copy beyond the stack
    // buffer is ever needed.
    if (ext.empty() || ext.size() > kLongestExt) return FileType::Other;
    // Zeroed in full because lookup reads all 16 bytes; leftover stack bytes after the extension
    // would change the key.
    char buf[16] = {};
    for (std::size_t i = 0; i < ext.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(ext[i]);
        // Table entries are ASCII, so any non-ASCII byte (valid UTF-8 or not) means no match.
        if (c >= 0x80) return FileType::Other;
        // Done by hand for A to Z only, so the result does not depend on the locale.
        buf[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    }
    return lookup(buf, ext.size());
}

std::string_view classify_name(std::string_view name) { return classify_type(name).to_str(); }

// A path for which last_component finds no name is reported as Other, the same answer as for an
// unknown extension.
std::string_view classify_file(std::string_view path) {
    std::string_view name;
    if (!last_component(path, name)) return "Other";
    return classify_name(name);
}

}  // namespace kelvara
