/*
 * Serves the trash, home-folder and readability requests, and formats paths for the diagnostic
 * lines. A trash request holds the tree mutex from start to end and goes in stages: the sandbox
 * rule, an existence test, a check of each existing path, then the moves one by one. A refusal by
 * the sandbox rule or the check returns before anything has moved. On success the whole request
 * leaves the stored tree; when a move fails, only the paths moved before it do.
 */
#include "file_actions.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "app_env.h"

namespace kelvara::host {

std::string debug_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string debug_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += debug_string(items[i]);
    }
    return out + "]";
}

namespace {
bool went_with(const std::string& path, const std::vector<std::string>& moved) {
    for (const auto& m : moved) {
        if (path == m) return true;
        // The slash ends the match at a whole component: "/a/b" covers "/a/b/c" but not "/a/bc". A
        // path that already ends in one, such as "/", gets no second.
        const std::string prefix = m.ends_with('/') ? m : m + "/";
        if (path.starts_with(prefix)) return true;
    }
    return false;
}
}  // namespace

Expected<Json> trash_items(ScanResultState& state, TrashService& trash, const std::vector<std::string>& paths,
                           bool sandboxed, std::ostream& debug) {
    // Held for the whole request, so no query sees the tree while the disk is changing under it.
    std::lock_guard tree_lock(state.tree_mutex);
    debug << "DEBUG: trash_items called with paths: " << debug_list(paths) << std::endl;

    if (sandboxed) {
        for (const auto& p : paths) {
            // One protected path fails the whole request, the others included.
            if (is_protected_from_trash(p)) return Expected<Json>::failure(kErrTrashSandbox);
        }
    }

    std::vector<std::string> kept;
    for (const auto& p : paths) {
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0) {
            debug << "DEBUG: path DOES NOT exist: " << debug_string(p) << std::endl;
        } else {
            debug << "DEBUG: path exists: " << debug_string(p) << std::endl;
            kept.push_back(p);
        }
    }

    if (kept.empty()) {
        debug << "DEBUG: no paths to trash" << std::endl;
    } else {
        debug << "DEBUG: trashing paths: " << debug_list(kept) << std::endl;
        // A separate pass over all kept paths, so a refusal of the last one still finds the first
        // unmoved.
        for (const auto& p : kept) {
            if (auto why = trash.check(p)) {
                debug << "DEBUG: trash refused before moving anything: " << *why << std::endl;
                return Expected<Json>::failure(kErrTrashPrefix + *why);
            }
        }
        std::vector<std::string> moved;
        for (const auto& p : kept) {
            // A path repeated, or inside a folder this request already moved, went with it: the Trash would
            // report it missing and fail a request that in fact succeeded.
            if (went_with(p, moved)) {
                debug << "DEBUG: already moved with an earlier path: " << debug_string(p) << std::endl;
                continue;
            }
            if (auto err = trash.trash(p)) {
                debug << "DEBUG: trash result: failed at " << debug_string(p) << " after " << moved.size()
                      << " moved: " << *err << std::endl;
                // Earlier moves aren't undone, so those paths leave the tree even though the
                // caller gets an error.
                remove_paths_locked(state, moved);
                return Expected<Json>::failure(kErrTrashPrefix + *err);
            }
            moved.push_back(p);
        }
        debug << "DEBUG: trash result: ok, " << moved.size() << " moved" << std::endl;
    }

    // Paths that were already gone leave the tree too: it describes the disk.
    remove_paths_locked(state, paths);
    return Json(nullptr);
}

Expected<Json> get_home_dir() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no fixed limit; 16384 is then the first size, doubled for as
    // long as getpwuid_r answers ERANGE.
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    while (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == ERANGE) buf.resize(buf.size() * 2);
    // No entry, an empty folder or one that isn't valid UTF-8 falls through to HOME, which is
    // converted lossily instead of being refused.
    if (found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] != '\0' && is_valid_utf8(found->pw_dir)) {
        return Json(std::string(found->pw_dir));
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return Json(lossy_utf8(home));
    return Expected<Json>::failure(kErrHomeDir);
}

bool check_directory_read_permission(const std::string& path, bool sandboxed) {
    if (sandboxed && !sandbox_allows_reading(path)) return false;
    // Opening the folder is itself the test, so a missing path or a plain file gives false as
    // well.
    DIR* d = ::opendir(path.c_str());
    if (d == nullptr) return false;
    ::closedir(d);
    return true;
}

}  // namespace kelvara::host
