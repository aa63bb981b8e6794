#pragma once
// File actions that work on the stored tree or need no window: trash, home folder, readability.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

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
    std::string raw;  // Found: the path to hand to the system
    std::string why;  // Unresolved: the reason, for the error text
};
RawPath resolve_raw_path(const std::string& text);

// Moves the existing paths to the Trash and drops every path of the request from the stored tree (all of
// it when the scanned folder, or one above it, went).
// All-or-nothing where the system allows it: every kept path is checked before the first move.
// - everything moved (or was already gone): null;
// - nothing moved: the error "Failed to move to Trash: <reason>", tree unchanged;
// - a move failed after others had moved: {"moved": [those paths, as given], "error": "Failed to move to
//   Trash: <reason>"}, and exactly the moved paths leave the tree, so it never disagrees with the disk.
// Diagnostic "DEBUG: " lines go to `debug`.
Expected<Json> trash_items(ScanResultState& state, TrashService& trash, const std::vector<std::string>& paths,
                           bool sandboxed, std::ostream& debug);

Expected<Json> get_home_dir();
bool check_directory_read_permission(const std::string& path, bool sandboxed);

// A list of paths the way the diagnostic lines print it: ["a", "b\"c"].
std::string debug_list(const std::vector<std::string>& items);

}  // namespace kelvara::host
