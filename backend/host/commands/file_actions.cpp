#include "commands/file_actions.h"

#include <dirent.h>
#include <glib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "scan/paths.h"
#include "support/app_env.h"

namespace kelvara::host {

std::string debug_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += debug_quoted(items[i]);
    }
    return out + "]";
}

namespace {
bool went_with(const std::string& path, const std::vector<std::string>& moved) {
    for (const auto& m : moved) {
        if (path == m) return true;
        const std::string prefix = m.ends_with('/') ? m : m + "/";
        if (path.starts_with(prefix)) return true;
    }
    return false;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The path the Trash acts on: GIO resolves ".", ".." and doubled or trailing slashes by the text alone (and
// a relative path against the working folder), so the checks and the tree go by that same form.
// An empty path names nothing here, as it does for the kernel (GLib would take it for the working folder).
std::string as_trash_sees_it(const std::string& path) {
    if (path.empty() || !names_one_path(path)) return path;
    gchar* c = g_canonicalize_filename(path.c_str(), nullptr);
    std::string out(c);
    g_free(c);
    // GLib keeps a leading "//"; the kernel reads it as "/".
    const auto first = out.find_first_not_of('/');
    if (first == std::string::npos) return "/";
    if (first > 1) out.erase(0, first - 1);
    return out;
}

// The tree loses what left the disk, named by its bytes. A request that took the scanned folder itself, or
// a folder above it, leaves nothing for the tree to describe.
void drop_from_tree(ScanResultState& state, const std::vector<std::string>& raws) {
    if (!state.tree) return;
    const std::string root = read_root_path(state);
    const std::string seen_root = as_trash_sees_it(root);
    std::vector<std::string> gone;  // as the tree spells them
    for (const auto& p : raws) {
        if (p.empty() || !names_one_path(p)) continue;
        const std::string seen = as_trash_sees_it(p);
        if (went_with(seen_root, {seen})) {
            state.tree.reset();
            std::lock_guard r(state.root_path_mutex);
            state.root_path.clear();
            return;
        }
        auto comps = get_relative_components(seen_root, seen);
        std::vector<std::string> below;
        if (!comps || !remove_by_components(*state.tree, *comps, NameMatch::Bytes, &below)) continue;
        for (const auto& b : below) gone.push_back(join_path(root, b));
    }
    // The shown scan's full export still lists them: its export and compare leave them out.
    std::lock_guard s(state.saved_mutex);
    state.removed.insert(state.removed.end(), gone.begin(), gone.end());
}

std::string bad_bytes(std::string_view command, const std::string& key, const std::string& what) {
    return "Invalid arguments for command " + std::string(command) + ": key " + key + " must be " + what;
}

// The bytes of a path sent as Base64, when they name one absolute path that reads as `text`.
std::optional<std::string> checked_bytes(const std::string& b64, const std::string& text) {
    auto bytes = from_base64(b64);
    if (!bytes || !bytes->starts_with('/') || !names_one_path(*bytes) || lossy_utf8(*bytes) != text)
        return std::nullopt;
    return bytes;
}

// An item by its text and what was sent as its bytes (absent or null: none); nothing when those are bad.
std::optional<ItemPath> with_bytes(const std::string& text, const Json* bytes) {
    if (bytes == nullptr || bytes->is_null()) return ItemPath{text, std::nullopt};
    if (!bytes->is_string()) return std::nullopt;
    auto raw = checked_bytes(bytes->get<std::string>(), text);
    if (!raw) return std::nullopt;
    return ItemPath{text, std::move(raw)};
}
}  // namespace

const std::vector<ArgSpec> kItemArgs = {{"path", ArgType::Text}, {"pathBytes", ArgType::OptionalText}};
const std::vector<ArgSpec> kItemsArgs = {{"paths", ArgType::TextList}, {"pathsBytes", ArgType::OptionalSparseTextList}};

Expected<ItemPath> item_path(std::string_view command, const Args& args) {
    const std::string key = "path", bytes_key = "pathBytes";
    const std::string text = args.text(key);
    const Json* bytes = args.find(bytes_key);
    auto item = with_bytes(text, bytes);
    if (!item)
        return Expected<ItemPath>::failure(ErrorCode::BadArguments,
                                           bad_bytes(command, bytes_key, "null or Base64 of the bytes of " + key));
    return *item;
}

Expected<std::vector<ItemPath>> item_paths(std::string_view command, const Args& args) {
    const std::string key = "paths", bytes_key = "pathsBytes";
    const std::vector<std::string> texts = args.text_list(key);
    const Json* bytes = args.find(bytes_key);
    using Result = Expected<std::vector<ItemPath>>;
    const bool given = bytes != nullptr && !bytes->is_null();
    if (given && (!bytes->is_array() || bytes->size() != texts.size()))
        return Result::failure(ErrorCode::BadArguments,
                               bad_bytes(command, bytes_key, "null or an array with one entry per path of " + key));
    std::vector<ItemPath> out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        auto item = with_bytes(texts[i], given ? &(*bytes)[i] : nullptr);
        if (!item)
            return Result::failure(ErrorCode::BadArguments,
                                   bad_bytes(command, bytes_key, "null or Base64 of the bytes of each path of " + key));
        out.push_back(std::move(*item));
    }
    return out;
}

namespace {
// Sent as bytes, or as text that lost none: the path is itself, and the tree has nothing to add.
bool names_itself(const ItemPath& item) {
    return item.bytes || item.text.find(kReplacementChar) == std::string::npos || !item.text.starts_with('/');
}
}  // namespace

RawPath resolve_item(const InMemoryNode* tree, const std::string& root, const ItemPath& item) {
    const std::string& text = item.bytes ? *item.bytes : item.text;
    if (!names_one_path(text)) return {RawPath::Missing, {}, {}};
    if (names_itself(item)) {
        if (exists(text)) return {RawPath::Found, text, {}};
        return {RawPath::Missing, text, {}};
    }
    if (tree != nullptr) {
        const std::vector<std::string> held = tree_paths_reading_as(*tree, root, text);
        if (held.size() == 1) {
            if (exists(held.front())) return {RawPath::Found, held.front(), {}};
            return {RawPath::Missing, held.front(), {}};
        }
        if (held.size() > 1)
            return {RawPath::Unresolved,
                    {},
                    "\"" + text + "\" matches " + std::to_string(held.size()) +
                        " items whose names read the same; move them in a file manager"};
    }
    return resolve_raw_path(text);
}

RawPath resolve_item(ScanResultState& state, const ItemPath& item, bool wait) {
    std::unique_lock lock(state.tree_mutex, std::defer_lock);
    if (names_itself(item)) return resolve_item(nullptr, {}, item);
    if (wait) lock.lock();
    else if (!lock.try_lock()) return resolve_item(nullptr, {}, item);
    const std::string root = read_root_path(state);
    return resolve_item(state.tree ? &*state.tree : nullptr, root, item);
}

RawPath resolve_raw_path(const std::string& text) {
    if (!names_one_path(text)) return {RawPath::Missing, {}, {}};
    if (text.find(kReplacementChar) == std::string::npos || !text.starts_with('/')) {
        if (exists(text)) return {RawPath::Found, text, {}};
        return {RawPath::Missing, {}, {}};
    }
    // Names on disk are bytes; the path came back as text with U+FFFD where a name was not UTF-8. Find, one
    // component at a time, the one entry whose name reads as that text. A name really spelt with U+FFFD
    // reads as it too, so it is never taken on sight while a name of other bytes could be the one meant.
    std::string raw;
    std::string_view rest = std::string_view(text).substr(1);
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string part(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty()) continue;
        if (part.find(kReplacementChar) == std::string::npos) {
            const std::string direct = raw + "/" + part;
            if (!exists(direct)) return {RawPath::Missing, {}, {}};
            raw = direct;
            continue;
        }
        DIR* d = ::opendir(raw.empty() ? "/" : raw.c_str());
        if (d == nullptr) return {RawPath::Unresolved, {}, std::strerror(errno)};
        std::vector<std::string> matches;
        while (dirent* e = ::readdir(d)) {
            const std::string_view name = e->d_name;
            if (name != "." && name != ".." && lossy_utf8(name) == part) matches.emplace_back(name);
        }
        ::closedir(d);
        if (matches.empty()) return {RawPath::Missing, {}, {}};
        if (matches.size() > 1) {
            return {RawPath::Unresolved,
                    {},
                    "\"" + text + "\" matches " + std::to_string(matches.size()) +
                        " items whose names read the same; move them in a file manager"};
        }
        raw += "/" + matches.front();
    }
    return {RawPath::Found, raw.empty() ? std::string("/") : raw, {}};
}

Expected<Json> trash_items(ScanResultState& state, TrashService& trash, const std::vector<std::string>& paths,
                           bool sandboxed, std::ostream& debug) {
    std::vector<ItemPath> items;
    for (const auto& p : paths) items.push_back({p, std::nullopt});
    return trash_items(state, trash, items, sandboxed, debug);
}

Expected<Json> trash_items(ScanResultState& state, TrashService& trash, const std::vector<ItemPath>& items,
                           bool sandboxed, std::ostream& debug) {
    // Held for the whole request, so no query sees the tree while the disk is changing under it.
    std::lock_guard tree_lock(state.tree_mutex);
    std::vector<std::string> paths;
    for (const auto& item : items) paths.push_back(item.text);
    debug << "DEBUG: trash_items called with paths: " << debug_list(paths) << std::endl;

    if (sandboxed) {
        for (const auto& p : paths) {
            // The rule looks at the path as given and as the Trash will resolve it ("/Users/me/../Shared").
            if (is_protected_from_trash(p) || is_protected_from_trash(as_trash_sees_it(p)))
                return Expected<Json>::failure(ErrorCode::TrashFailed, kErrTrashSandbox);
        }
    }

    const std::string root = read_root_path(state);
    const InMemoryNode* tree = state.tree ? &*state.tree : nullptr;
    // The paths to move, as given (text) and as they are on disk (bytes); and every item the tree loses,
    // those already gone included, by its bytes where known.
    std::vector<std::pair<std::string, std::string>> kept;
    std::vector<std::string> leaving;
    for (const auto& item : items) {
        const ItemPath seen{as_trash_sees_it(item.text),
                            item.bytes ? std::optional(as_trash_sees_it(*item.bytes)) : std::nullopt};
        RawPath found = resolve_item(tree, as_trash_sees_it(root), seen);
        const std::string& p = item.text;
        switch (found.state) {
            case RawPath::Missing:
                debug << "DEBUG: path DOES NOT exist: " << debug_quoted(p) << std::endl;
                leaving.push_back(found.raw.empty() ? seen.text : found.raw);
                break;
            case RawPath::Unresolved:
                // Never report a move that did not happen: an item that may exist but cannot be named
                // fails the request before anything moves.
                debug << "DEBUG: path cannot be resolved: " << debug_quoted(p) << ": " << found.why << std::endl;
                return Expected<Json>::failure(ErrorCode::TrashFailed, kErrTrashPrefix + found.why);
            case RawPath::Found:
                debug << "DEBUG: path exists: " << debug_quoted(p) << std::endl;
                kept.emplace_back(p, found.raw);
                leaving.push_back(found.raw);
                break;
        }
    }

    if (kept.empty()) {
        debug << "DEBUG: no paths to trash" << std::endl;
    } else {
        std::vector<std::string> raws;
        for (const auto& [text, raw] : kept) raws.push_back(raw);
        debug << "DEBUG: trashing paths: " << debug_list(raws) << std::endl;
        for (const auto& raw : raws) {
            if (auto why = trash.check(raw)) {
                debug << "DEBUG: trash refused before moving anything: " << *why << std::endl;
                return Expected<Json>::failure(ErrorCode::TrashFailed, kErrTrashPrefix + lossy_utf8(*why));
            }
        }
        std::vector<std::string> moved_raw, moved_text;
        for (const auto& [text, raw] : kept) {
            // A path repeated, or inside a folder this request already moved, went with it: the Trash would
            // report it missing and fail a request that in fact succeeded.
            if (went_with(raw, moved_raw)) {
                debug << "DEBUG: already moved with an earlier path: " << debug_quoted(raw) << std::endl;
                moved_text.push_back(text);
                continue;
            }
            if (auto err = trash.trash(raw)) {
                debug << "DEBUG: trash result: failed at " << debug_quoted(raw) << " after " << moved_raw.size()
                      << " moved: " << *err << std::endl;
                const std::string error = kErrTrashPrefix + lossy_utf8(*err);
                if (moved_raw.empty()) return Expected<Json>::failure(ErrorCode::TrashFailed, error);
                // Some items are in the Trash already: the tree loses exactly those, and the reply names
                // them so the UI's tree agrees.
                drop_from_tree(state, moved_raw);
                Json reply = Json::object();
                reply["moved"] = moved_text;
                reply["error"] = error;
                return reply;
            }
            moved_raw.push_back(raw);
            moved_text.push_back(text);
        }
        debug << "DEBUG: trash result: ok, " << moved_raw.size() << " moved" << std::endl;
    }

    // Paths that were already gone leave the tree too: it describes the disk.
    drop_from_tree(state, leaving);
    return Json(nullptr);
}

Expected<Json> get_home_dir() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    while (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == ERANGE) buf.resize(buf.size() * 2);
    if (found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] != '\0' && is_valid_utf8(found->pw_dir)) {
        return Json(std::string(found->pw_dir));
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return Json(lossy_utf8(home));
    return Expected<Json>::failure(ErrorCode::HomeNotFound, kErrHomeDir);
}

bool check_directory_read_permission(const std::string& path, bool sandboxed) {
    if (!names_one_path(path)) return false;
    if (sandboxed && !sandbox_allows_reading(path)) return false;
    DIR* d = ::opendir(path.c_str());
    if (d == nullptr) return false;
    ::closedir(d);
    return true;
}

}  // namespace kelvara::host
