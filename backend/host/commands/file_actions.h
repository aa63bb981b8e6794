#pragma once
// File actions that work on the stored tree or need no window: trash, home folder, readability.
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_handler.h"
#include "scan/events.h"
#include "scan/expected.h"
#include "scan/session.h"

namespace kelvara::host {

inline constexpr const char* kErrTrashPrefix = "Failed to move to Trash: ";
#ifdef __APPLE__
inline constexpr const char* kErrTrashSandbox = "Failed to move to Trash: Permission denied (OSStatus error -5000)";
#else
// A macOS status code means nothing on Linux: the sandbox's refusal reads as the plain permission error.
inline constexpr const char* kErrTrashSandbox = "Failed to move to Trash: Permission denied";
#endif
inline constexpr const char* kErrHomeDir = "Failed to resolve home directory";

// The freedesktop Trash takes one path at a time (the real one is GIO's, tests use fakes).
class TrashService {
public:
    virtual ~TrashService() = default;
    // nullopt when the path can go to the Trash now; otherwise why not.
    virtual std::optional<std::string> check(const std::string& path) = 0;
    // nullopt when the path was moved; otherwise the service's description of the failure.
    virtual std::optional<std::string> trash(const std::string& path) = 0;
};

// A path as text (names that are not UTF-8 carry U+FFFD) and the bytes of the item it names on disk.
struct RawPath {
    enum State { Found, Missing, Unresolved } state;
    std::string raw;  // Found: the path to hand to the system; Missing: what it would be, when known
    std::string why;  // Unresolved: the reason, for the error text
};
// Reads the folders on disk for the one entry whose name reads as each component.
RawPath resolve_raw_path(const std::string& text);

// An item a command names: its path as text and, for a path that is not UTF-8, the bytes the UI was given
// with it (already checked to be an absolute path that reads as the text).
struct ItemPath {
    std::string text;
    std::optional<std::string> bytes;
};

// The arguments of a command that names one item ("path", "pathBytes") or several ("paths", "pathsBytes").
extern const std::vector<ArgSpec> kItemArgs;
extern const std::vector<ArgSpec> kItemsArgs;

// The paths and, when given, the parallel bytes of a command's items; the bad-argument error text when the
// bytes are not Base64 of an absolute path that reads as its text (or the lists differ in length).
Expected<std::vector<ItemPath>> item_paths(std::string_view command, const Args& args);
Expected<ItemPath> item_path(std::string_view command, const Args& args);

// The bytes an item names: the bytes sent; else the text read against the names of `tree` (scanned from
// `root`; the caller holds tree_mutex, or passes none); for a path the tree does not hold, against the
// folders on disk. Found only for what exists (lstat).
RawPath resolve_item(const InMemoryNode* tree, const std::string& root, const ItemPath& item);
// The same with the stored tree: waits for its lock when `wait`, else goes without the tree while it is
// busy (a Trash request holds it).
RawPath resolve_item(ScanResultState& state, const ItemPath& item, bool wait = true);

// Moves the existing paths to the Trash and drops every path of the request from the stored tree (all of
// it when the scanned folder, or one above it, went).
// All-or-nothing where the system allows it: every kept path is checked before the first move.
// - everything moved (or was already gone): null;
// - nothing moved: the error "Failed to move to Trash: <reason>", tree unchanged;
// - a move failed after others had moved: {"moved": [those paths, as given], "error": "Failed to move to
//   Trash: <reason>"}, and exactly the moved paths leave the tree, so it never disagrees with the disk.
// Diagnostic "DEBUG: " lines go to `debug`.
// An item sent with its bytes is moved by them, so of two names that read the same exactly the one meant
// moves; an item sent as text alone that reads as several is refused.
Expected<Json> trash_items(ScanResultState& state, TrashService& trash, const std::vector<ItemPath>& items,
                           bool sandboxed, std::ostream& debug);
Expected<Json> trash_items(ScanResultState& state, TrashService& trash, const std::vector<std::string>& paths,
                           bool sandboxed, std::ostream& debug);

Expected<Json> get_home_dir();
bool check_directory_read_permission(const std::string& path, bool sandboxed);

// A list of paths the way the diagnostic lines print it: ["a", "b\"c"].
std::string debug_list(const std::vector<std::string>& items);

}  // namespace kelvara::host
