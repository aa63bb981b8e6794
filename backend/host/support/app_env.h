#pragma once
// Build settings and the facts about the environment that commands and start-up ask for.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "scan/file_tree.h"
#include "version.h"  // kVersion and its numeric parts

namespace kelvara::host {

inline constexpr std::string_view kProductName = "Kelvara";
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr int kWindowWidth = 1020;
inline constexpr int kWindowHeight = 720;

// True inside a Flatpak sandbox (`flatpak_info` exists), and when APP_SANDBOX_CONTAINER_ID is set to valid
// UTF-8 text (the empty text included).
bool is_sandboxed(const std::filesystem::path& flatpak_info = "/.flatpak-info");

// "beta" when the store receipt two levels above the executable mentions "ProductionSandbox", else
// "production". On Linux the receipt is normally absent.
std::string get_sentry_environment(const std::filesystem::path& executable);
std::string get_sentry_environment();  // for the running executable

// Sandbox rules of the file actions (plain lower-case text tests, no path normalisation).
bool is_protected_from_trash(std::string_view path);
// The macOS App Sandbox's readable places; inside Flatpak, what the sandbox lets the app read instead.
bool sandbox_allows_reading(std::string_view path);

// Where a Flatpak app's permissions point: the text of /.flatpak-info and the folders its names stand for.
struct FlatpakPlaces {
    std::string info;         // the keyfile; its [Context] filesystems= lists the permissions
    std::string home;         // the real home folder (Flatpak keeps it)
    std::string runtime_dir;  // $XDG_RUNTIME_DIR: the document portal is <runtime_dir>/doc
    std::string app_id;       // the app's own data lives in <home>/.var/app/<app_id>
    // xdg-download and the like, by the name after "xdg-"; empty when the user has none.
    std::string (*special_dir)(std::string_view name) = nullptr;
};
// Whether `path` (absolute) lies in a place the permissions let the app read: the whole host ("host"),
// the home folder ("home", "~/x"), a user folder ("xdg-download/x"), an absolute folder, the document
// portal and the app's own data. Negated ("!home") and "host-etc"/"host-os" (system files only) grant none.
bool flatpak_allows_reading(std::string_view path, const FlatpakPlaces& places);

// Text from the file system: the engine's rule (invalid UTF-8 becomes U+FFFD), so a name reads the same in
// the tree and in every command.
using ::kelvara::is_valid_utf8;
using ::kelvara::lossy_utf8;

// select_directory's answer for a chosen place the scan cannot open (a network location).
std::string no_local_path_error(const std::string& uri);

}  // namespace kelvara::host
