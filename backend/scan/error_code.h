#pragma once
// What kind of failure an error is, so that callers tell errors apart without reading their text. The name
// crosses the bridge as "code" beside the text; the UI keeps one table from these names to its messages
// (ui/core/errorCodes.ts), which a host test holds to this list.
#include <array>
#include <string_view>

namespace kelvara {

enum class ErrorCode {
    PathNotFound,  // the path names nothing, or cannot name a single file
    Unreadable,    // it is there but cannot be read
    NotInScan,     // no scan is kept, or the folder asked for is not in it
    DiskSpaceFailed,
    HomeNotFound,
    TrashFailed,
    OpenFailed,
    RevealFailed,
    PreviewFailed,
    NoLocalPath,  // the folder chosen has no local path
    Unavailable,  // this front end does not offer the command (no window, no installation)
    UpdateFailed,
    RelaunchFailed,
    BadRequest,  // the message is not a command call, or comes from a page that may not call
    UnknownCommand,
    BadArguments,
    Internal,        // the command itself failed unexpectedly
    BadExport,       // a saved scan cannot be read
    ExportFailed,    // a scan export cannot be written
    NoPreviousScan,  // no kept scan of the folder before the one shown
};

inline constexpr std::array<std::string_view, 20> kErrorCodeNames = {
    "path_not_found", "unreadable",    "not_in_scan",     "disk_space_failed", "home_not_found",
    "trash_failed",   "open_failed",   "reveal_failed",   "preview_failed",    "no_local_path",
    "unavailable",    "update_failed", "relaunch_failed", "bad_request",       "unknown_command",
    "bad_arguments",  "internal",      "bad_export",      "export_failed",     "no_previous_scan",
};
static_assert(kErrorCodeNames.size() == static_cast<std::size_t>(ErrorCode::NoPreviousScan) + 1, "one name per code");

constexpr std::string_view error_code_name(ErrorCode code) { return kErrorCodeNames[static_cast<std::size_t>(code)]; }

}  // namespace kelvara
