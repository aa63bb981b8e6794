/*
 * Puts a downloaded package beside the running version and makes it the current one. The layout is
 * one folder per version under a root, plus a `current` symlink that names the active folder.
 * install_package unpacks into a staging folder, checks the result, renames it into the root and
 * only then moves the link, so a failure before that last step leaves the old version active.
 * InstallationLock keeps two processes from doing this at once; the functions here do not take it
 * themselves, so the caller must hold it around them.
 */
#include "updates/install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

namespace kelvara::updates {

namespace {

// 2 GiB, compared with the sum of the sizes that the entries declare.
constexpr std::uint64_t kMaxUnpackedBytes = 2ull << 30;

// Compares whole path components, so "a..b" is accepted and "a/../b" is not.
bool has_dotdot(const fs::path& p) {
    for (const auto& part : p) {
        if (part == "..") return true;
    }
    return false;
}

// The entry name relative to the archive root, or nullopt when it must be refused.
std::optional<fs::path> safe_name(const char* raw) {
    // Refusal comes before normalising, because lexically_normal would fold "a/../b" into "b" and
    // hide the dots. "./bin/kelvara" becomes "bin/kelvara", and "./" becomes ".", the archive's
    // root.
    if (raw == nullptr || *raw == '\0') return std::nullopt;
    fs::path p(raw);
    if (p.is_absolute() || has_dotdot(p)) return std::nullopt;
    p = p.lexically_normal();
    if (p.empty() || p == "." || p == "./") return fs::path(".");
    return p;
}

// The version becomes a folder name under the root, so it may hold no separator and may not
// collide with the `current` link. A leading dot is refused too, since the clean-up in
// install_package skips such names. "1.2.0-rc.1" passes, "1/2" does not.
bool version_folder_name_ok(std::string_view v) {
    if (v.empty() || v == "." || v == ".." || v == "current") return false;
    for (char c : v) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                        c == '-' || c == '+' || c == '_';
        if (!ok) return false;
    }
    return v[0] != '.';
}

}  // namespace

// Resolves links first, so a start through current/bin/kelvara is traced to the real version
// folder. nullopt means the executable does not run from the layout that install_package can
// update.
std::optional<fs::path> installation_root(const fs::path& executable) {
    std::error_code ec;
    const fs::path exe = fs::canonical(executable, ec);
    if (ec) return std::nullopt;
    // <root>/<version>/bin/kelvara
    const fs::path version_dir = exe.parent_path().parent_path();
    const fs::path root = version_dir.parent_path();
    if (exe.parent_path().filename() != "bin") return std::nullopt;
    const fs::path current = root / "current";
    // symlink_status looks at the link itself; a real folder called current does not count.
    if (!fs::is_symlink(fs::symlink_status(current, ec))) return std::nullopt;
    // A process still running from an older version fails this test once `current` has moved on.
    if (fs::canonical(current, ec) != version_dir || ec) return std::nullopt;
    return root;
}

// True when a package manager owns the files. The executable's links are resolved first, so a link
// elsewhere that leads into /usr counts; a path that cannot be resolved gives false.
bool is_managed_installation(const fs::path& executable, const fs::path& flatpak_info) {
    std::error_code ec;
    if (fs::exists(flatpak_info, ec)) return true;
    const fs::path exe = fs::canonical(executable, ec);
    if (ec) return false;
    const std::string s = exe.string();
    // /usr: a distribution package; /app: a Flatpak's own tree; /snap: a snap.
    return s.starts_with("/usr/") || s.starts_with("/app/") || s.starts_with("/snap/");
}

// Reads the archive entry by entry, and checks each one before anything of it is written. An error
// stops at once and leaves the earlier entries in dest, so dest should be a folder the caller can
// throw away.
std::optional<std::string> unpack_archive(const fs::path& archive, const fs::path& dest) {
    std::unique_ptr<struct archive, int (*)(struct archive*)> in(archive_read_new(), &archive_read_free);
    std::unique_ptr<struct archive, int (*)(struct archive*)> out(archive_write_disk_new(), &archive_write_free);
    if (!in || !out) return std::string("Cannot start the archive reader");
    // Accepts whichever compression libarchive can recognise, but only tar inside it.
    archive_read_support_filter_all(in.get());
    archive_read_support_format_tar(in.get());
    archive_read_support_format_gnutar(in.get());
    // Second line of defence behind the checks below.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                  ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                  ARCHIVE_EXTRACT_NO_OVERWRITE);
    if (archive_read_open_filename(in.get(), archive.c_str(), 1 << 16) != ARCHIVE_OK) {
        return "The update package is not a readable archive: " + std::string(archive_error_string(in.get()) ?: "");
    }
    std::uint64_t unpacked = 0;
    std::size_t entries = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int rc = archive_read_next_header(in.get(), &entry);
        if (rc == ARCHIVE_EOF) break;
        if (rc != ARCHIVE_OK) {
            return "The update package is damaged: " + std::string(archive_error_string(in.get()) ?: "");
        }
        const char* raw = archive_entry_pathname(entry);
        auto name = safe_name(raw);
        if (!name) return "The update package holds an entry outside its folder: " + std::string(raw ? raw : "");
        if (archive_entry_hardlink(entry) != nullptr) {
            return "The update package holds a hard link: " + std::string(raw);
        }
        const auto type = archive_entry_filetype(entry);
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            // A link may only point downwards: "lib.so.1" is fine, while "/etc/x" and "../x" are
            // refused.
            if (target == nullptr || *target == '\0' || fs::path(target).is_absolute() || has_dotdot(target)) {
                return "The update package holds a link pointing outside its folder: " + std::string(raw);
            }
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return "The update package holds a special file: " + std::string(raw);
        }
        // The root entry stands for dest itself, so it is neither written nor counted.
        if (*name == ".") continue;
        // Added up from the headers before the data is written, so an oversized entry is refused
        // without filling the disk. A negative size counts as 0.
        unpacked += static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_entry_size(entry)));
        if (unpacked > kMaxUnpackedBytes) return std::string("The update package unpacks to more than allowed");
        ++entries;
        // From here on the entry carries its full destination path, so libarchive writes below
        // dest and not in the working directory.
        archive_entry_set_pathname(entry, (dest / *name).c_str());
        // Never setuid, setgid, sticky or writable by others.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        archive_entry_set_uid(entry, getuid());
        archive_entry_set_gid(entry, getgid());
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK) {
            return "Cannot unpack the update: " + std::string(archive_error_string(out.get()) ?: "");
        }
        if (type == AE_IFREG && archive_entry_size(entry) > 0) {
            const void* buf;
            size_t size;
            la_int64_t offset;
            for (;;) {
                const int r = archive_read_data_block(in.get(), &buf, &size, &offset);
                if (r == ARCHIVE_EOF) break;
                if (r != ARCHIVE_OK)
                    return "The update package is damaged: " + std::string(archive_error_string(in.get()) ?: "");
                // The offset is passed on because a sparse file's blocks need not follow one
                // another.
                if (archive_write_data_block(out.get(), buf, size, offset) != ARCHIVE_OK) {
                    return "Cannot unpack the update: " + std::string(archive_error_string(out.get()) ?: "");
                }
            }
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) {
            return "Cannot unpack the update: " + std::string(archive_error_string(out.get()) ?: "");
        }
    }
    // Folder times and permissions are applied at the close, so it can still fail. The deleter
    // would discard that result, hence the explicit call.
    if (archive_write_close(out.get()) != ARCHIVE_OK) {
        return "Cannot unpack the update: " + std::string(archive_error_string(out.get()) ?: "");
    }
    if (entries == 0) return std::string("The update package is empty");
    return std::nullopt;
}

// Locks the root folder itself, so no lock file is left behind, and the kernel drops the lock if
// the process dies. LOCK_NB makes a second installer fail at once instead of waiting; the reason
// is kept in error_.
InstallationLock::InstallationLock(const fs::path& root) {
    fd_ = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = "Cannot prepare the update: " + std::error_code(errno, std::generic_category()).message();
    } else if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        error_ = errno == EWOULDBLOCK
                     ? std::string("An update is already being installed")
                     : "Cannot prepare the update: " + std::error_code(errno, std::generic_category()).message();
    }
}

// Closing the descriptor releases the lock.
InstallationLock::~InstallationLock() {
    if (fd_ >= 0) ::close(fd_);
}

// Call it with the lock held: it goes by name only and cannot tell a leftover from a folder in
// use. Symlinks are skipped, and a folder that cannot be removed does not stop the rest.
void remove_stale_staging(const fs::path& root) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root, ec)) {
        if (!e.path().filename().string().starts_with(kStagingPrefix) || !fs::is_directory(e.symlink_status()))
            continue;
        std::error_code ignore;
        fs::remove_all(e.path(), ignore);
    }
}

fs::path current_executable(const fs::path& root) { return root / "current" / "bin" / "kelvara"; }

// staging must exist and lie on the root's file system, because the tree and the link are moved
// out of it by rename, which does not work across file systems.
std::optional<std::string> install_package(const fs::path& root, const fs::path& archive, std::string_view version,
                                           const fs::path& staging) {
    if (!version_folder_name_ok(version)) return "Invalid update version " + std::string(version);
    const fs::path tree = staging / "tree";
    std::error_code ec;
    fs::create_directory(tree, ec);
    if (ec) return "Cannot prepare the update: " + ec.message();
    if (auto err = unpack_archive(archive, tree)) return err;
    // Checked while the tree is still in staging. symlink_status makes a link at bin/kelvara fail,
    // even one that leads to a real program.
    const auto exe_status = fs::symlink_status(tree / "bin" / "kelvara", ec);
    if (ec || !fs::is_regular_file(exe_status) ||
        (exe_status.permissions() & fs::perms::owner_exec) == fs::perms::none) {
        return std::string("The update package has no executable bin/kelvara");
    }

    // The folder name of the new version; a stale folder of that name (an earlier attempt) is left alone.
    std::string folder(version);
    for (int n = 2; fs::exists(fs::symlink_status(root / folder, ec)); ++n)
        folder = std::string(version) + "." + std::to_string(n);
    // Read before the switch, since afterwards the link no longer tells which version was running.
    const fs::path previous = fs::read_symlink(root / "current", ec);
    if (ec) return "Cannot read the current installation: " + ec.message();
    fs::rename(tree, root / folder, ec);
    if (ec) return "Cannot install the update: " + ec.message();

    // The new files reach the disk before `current` names them: otherwise a power cut right after the switch
    // could leave `current` pointing at empty files.
    ::sync();
    // `current` moves in one rename, so a reader sees either the old or the new version, never neither.
    const fs::path next_link = staging / "current";
    // The target is the bare folder name, resolved relative to the link, so it becomes valid once
    // the link sits in the root.
    fs::create_symlink(folder, next_link, ec);
    if (!ec) fs::rename(next_link, root / "current", ec);
    // `current` still names the old version here, so the new folder can be removed again.
    if (ec) {
        std::error_code ignore;
        fs::remove_all(root / folder, ignore);
        return "Cannot install the update: " + ec.message();
    }
    ::sync();

    // Keep the version that was running (it may still be executing) and drop older ones.
    for (const auto& e : fs::directory_iterator(root, ec)) {
        const auto name = e.path().filename();
        // With 1.0, 1.1 and a fresh 1.2, where 1.1 was current, only 1.0 goes. Names with a
        // leading dot are skipped.
        if (name == "current" || name == folder || name == previous.filename() || name.string().starts_with("."))
            continue;
        if (!fs::is_directory(e.symlink_status())) continue;
        // A folder without bin/kelvara is not taken for a version and stays.
        if (!fs::exists(e.path() / "bin" / "kelvara")) continue;
        std::error_code ignore;
        // The update is already in effect, so a failed removal is not reported as an error.
        fs::remove_all(e.path(), ignore);
    }
    return std::nullopt;
}

}  // namespace kelvara::updates
