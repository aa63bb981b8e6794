/*
 * Answers questions about where the app runs and which paths it may touch. The path checks compare
 * text and never resolve links or look at the disk. sandbox_allows_reading gathers the Flatpak
 * facts once and lets flatpak_allows_reading match a path against them; without Flatpak it falls
 * back to known path fragments. The remaining functions stand alone and share no state.
 */
#include "support/app_env.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include <glib.h>

namespace kelvara::host {

std::string no_local_path_error(const std::string& uri) {
    return "Cannot scan " + (uri.empty() ? std::string("the chosen place") : "\"" + uri + "\"") +
           ": it is not a folder on this computer";
}

// With the error code passed in, exists() does not throw; a failed lookup counts as "not there"
// and the environment variable decides.
bool is_sandboxed(const std::filesystem::path& flatpak_info) {
    std::error_code ec;
    if (std::filesystem::exists(flatpak_info, ec)) return true;
    const char* v = std::getenv("APP_SANDBOX_CONTAINER_ID");
    return v != nullptr && is_valid_utf8(v);
}

// Goes two folders up from the executable: /A/Contents/MacOS/app leads to
// /A/Contents/_MASReceipt/receipt. A missing or unreadable receipt gives "production"; only the
// marker text inside it gives "beta".
std::string get_sentry_environment(const std::filesystem::path& executable) {
    const auto receipt = executable.parent_path().parent_path() / "_MASReceipt" / "receipt";
    std::ifstream in(receipt, std::ios::binary);
    if (!in) return "production";
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return "production";
    return lossy_utf8(bytes).find("ProductionSandbox") != std::string::npos ? "beta" : "production";
}

std::string get_sentry_environment() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "production";
    return get_sentry_environment(exe);
}

namespace {
// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters pass through untouched.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
    for (auto n : needles) {
        if (text.find(n) != std::string_view::npos) return true;
    }
    return false;
}
}  // namespace

bool is_protected_from_trash(std::string_view path) {
    static constexpr std::array<std::string_view, 13> prefixes = {
        "/system", "/library", "/usr", "/opt",          "/bin",     "/sbin",        "/private",
        "/var",    "/tmp",     "/etc", "/applications", "/volumes", "/users/shared"};
    const std::string p = lower(path);
    // The shortest prefixes have four characters, so a shorter path cannot match. The test is on
    // plain text after lower-casing, not on whole names as in is_within; a new prefix must be
    // written in lower case.
    if (p.size() >= 4) {
        for (auto pre : prefixes) {
            if (p.starts_with(pre)) return true;
        }
    }
    // These may stand anywhere in the path, because they lie below a user's home folder.
    return contains_any(p, {"/library/cloudstorage", "/library/mobile documents"});
}

namespace {
// `path` is `folder` or lies below it (whole names only: /home/me does not hold /home/meg).
bool is_within(std::string_view path, std::string_view folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    // An empty folder would otherwise count as a prefix of every absolute path.
    if (folder.empty()) return false;
    // The root needs its own case: the general test would look for a slash at index 1, where
    // "/home" has an "h".
    if (folder == "/") return path.starts_with('/');
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

// The value of `key` in `[section]` of a keyfile, or empty.
std::string keyfile_value(std::string_view text, std::string_view section, std::string_view key) {
    bool inside = false;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Each header switches `inside` on or off, so a key of the same name in another section is
        // passed over. The "=" must follow the key directly: "name" does not match "names=x". The
        // first match wins.
        if (line.starts_with('[')) {
            inside = line == "[" + std::string(section) + "]";
        } else if (inside && line.starts_with(key) && line.substr(key.size()).starts_with('=')) {
            return std::string(line.substr(key.size() + 1));
        }
    }
    return {};
}

// An unknown name and a folder GLib does not know both give an empty string, which the caller
// takes as no grant.
std::string special_dir_from_glib(std::string_view name) {
    static const std::pair<std::string_view, GUserDirectory> dirs[] = {
        {"desktop", G_USER_DIRECTORY_DESKTOP},     {"documents", G_USER_DIRECTORY_DOCUMENTS},
        {"download", G_USER_DIRECTORY_DOWNLOAD},   {"music", G_USER_DIRECTORY_MUSIC},
        {"pictures", G_USER_DIRECTORY_PICTURES},   {"public-share", G_USER_DIRECTORY_PUBLIC_SHARE},
        {"templates", G_USER_DIRECTORY_TEMPLATES}, {"videos", G_USER_DIRECTORY_VIDEOS}};
    for (const auto& [n, d] : dirs) {
        if (n == name) {
            const char* dir = g_get_user_special_dir(d);
            return dir ? dir : "";
        }
    }
    return {};
}
}  // namespace

// Tries the cheap fixed places first, then each entry of the "filesystems" list until one holds
// the path. Paths that are relative or climb with ".." are refused up front, since comparing text
// would place /home/me/../x inside /home/me.
bool flatpak_allows_reading(std::string_view path, const FlatpakPlaces& places) {
    if (path.empty() || path.front() != '/' || path.find("/../") != std::string_view::npos || path.ends_with("/.."))
        return false;
    // The document portal shows files the user has handed to the app under this folder.
    if (!places.runtime_dir.empty() && is_within(path, places.runtime_dir + "/doc")) return true;
    if (!places.home.empty() && !places.app_id.empty() && is_within(path, places.home + "/.var/app/" + places.app_id))
        return true;
    const std::string list = keyfile_value(places.info, "Context", "filesystems");
    std::size_t at = 0;
    while (at < list.size()) {
        std::size_t end = list.find(';', at);
        if (end == std::string::npos) end = list.size();
        std::string entry = list.substr(at, end - at);
        at = end + 1;
        // A leading "!" withdraws a place, so such an entry cannot grant one.
        if (entry.empty() || entry.front() == '!') continue;
        // ":ro", ":rw" and ":create" say how, not where.
        if (const auto colon = entry.rfind(':'); colon != std::string::npos) entry.resize(colon);
        std::string folder;
        if (entry == "host") {
            folder = "/";
        } else if (entry == "home" || entry == "~") {
            folder = places.home;
        } else if (entry.starts_with("~/")) {
            // Only the "~" is cut off: "~/Music" with home /home/me gives /home/me/Music.
            if (!places.home.empty()) folder = places.home + entry.substr(1);
        } else if (entry.starts_with("xdg-")) {
            const auto slash = entry.find('/');
            // For "xdg-download/scans" the slash is at 12, so the name is the 8 characters from 4,
            // "download"; with /home/me/Downloads as its base, the folder becomes
            // /home/me/Downloads/scans.
            const std::string name = entry.substr(4, slash == std::string::npos ? std::string::npos : slash - 4);
            const std::string base = places.special_dir ? places.special_dir(name) : std::string();
            // A user folder that is the home itself (unset XDG folders are) grants the folder, not the home.
            if (!base.empty() && base != places.home)
                folder = base + (slash == std::string::npos ? std::string() : entry.substr(slash));
        } else if (entry.starts_with('/')) {
            folder = entry;
        }
        // An entry of no known form leaves the folder empty and grants nothing.
        if (!folder.empty() && is_within(path, folder)) return true;
    }
    return false;
}

bool sandbox_allows_reading(std::string_view path) {
    // Filled on the first call and kept for the life of the process, so later calls do not read
    // the file again. It stays empty when the file cannot be opened.
    static const std::optional<FlatpakPlaces> flatpak = []() -> std::optional<FlatpakPlaces> {
        std::ifstream in("/.flatpak-info", std::ios::binary);
        if (!in) return std::nullopt;
        FlatpakPlaces places;
        places.info.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        places.home = g_get_home_dir();
        places.runtime_dir = g_get_user_runtime_dir();
        places.app_id = keyfile_value(places.info, "Application", "name");
        places.special_dir = special_dir_from_glib;
        return places;
    }();
    if (flatpak) return flatpak_allows_reading(path, *flatpak);
    // The path is lower-cased, so these must be lower case too. The closing slash matters:
    // "/tmp/a" matches, "/tmp" alone does not.
    return contains_any(lower(path), {"/library/containers/", "/library/caches/", "/tmp/", "/var/folders/"});
}

}  // namespace kelvara::host
