#pragma once
// The installed tree and its atomic replacement. Layout (what `make install` writes):
//   <prefix>/lib/kelvara/<version>/bin/kelvara   one folder per installed version
//   <prefix>/lib/kelvara/current -> <version>     the one that runs; swapped with a single rename
//   <prefix>/bin/kelvara -> ../lib/kelvara/current/bin/kelvara
// An update unpacks beside the current version and only then moves `current`, so any failure before that
// rename leaves the installation as it was.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelvara::updates {

namespace fs = std::filesystem;

// The folder that holds the versions and `current`, when `executable` runs from such a tree.
std::optional<fs::path> installation_root(const fs::path& executable);

// Installed by the system's package manager (under /usr), a Flatpak (its /app tree, or /.flatpak-info inside
// the sandbox) or a snap: such copies are kept current by their store and never update themselves.
bool is_managed_installation(const fs::path& executable, const fs::path& flatpak_info = "/.flatpak-info");

// Unpacks a tar archive (any compression libarchive reads) into the empty folder `dest`. Refuses entries
// that would land outside it: absolute names, "..", links pointing out, hard links, devices.
std::optional<std::string> unpack_archive(const fs::path& archive, const fs::path& dest);

// Unpacks the verified package into `root` as version `version` and makes it current. `staging` is an
// empty folder inside `root` that the caller removes afterwards whatever happens.
std::optional<std::string> install_package(const fs::path& root, const fs::path& archive, std::string_view version,
                                           const fs::path& staging);

// Held while an update changes `root`: two running copies of the app must never install at the same time,
// or one would remove the folder the other is about to make current. Advisory (flock on the folder).
class InstallationLock {
public:
    explicit InstallationLock(const fs::path& root);
    ~InstallationLock();
    InstallationLock(const InstallationLock&) = delete;
    InstallationLock& operator=(const InstallationLock&) = delete;
    // nullopt while held, else why not.
    const std::optional<std::string>& error() const { return error_; }

private:
    int fd_ = -1;
    std::optional<std::string> error_;
};

// The name every update's temporary folder inside `root` starts with.
inline constexpr std::string_view kStagingPrefix = ".update-";

// Removes the staging folders an interrupted update left in `root`. Only while holding its lock.
void remove_stale_staging(const fs::path& root);

// The executable that `current` points at (what a relaunch starts).
fs::path current_executable(const fs::path& root);

}  // namespace kelvara::updates
