#include "disk_space.h"

#include <sys/statvfs.h>

#include "file_tree.h"

namespace kelvara {

Expected<DiskSpace> get_disk_space(const std::string& path) {
    // A path with a NUL cannot become a C string; the system-level text for that, as other file
    // commands give it.
    if (!names_one_path(path))
        return Expected<DiskSpace>::failure(ErrorCode::PathNotFound, "file name contained an unexpected NUL byte");
    struct statvfs st {};
    if (statvfs(path.c_str(), &st) != 0)
        return Expected<DiskSpace>::failure(ErrorCode::DiskSpaceFailed, kDiskErrStatvfs);
    DiskSpace d;
    d.total = static_cast<std::uint64_t>(st.f_frsize) * st.f_blocks;
    d.available = static_cast<std::uint64_t>(st.f_frsize) * st.f_bavail;
    return d;
}

}  // namespace kelvara
