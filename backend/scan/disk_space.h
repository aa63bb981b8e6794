#pragma once
// Capacity and free space of the volume that holds a path.
#include <cstdint>
#include <functional>
#include <string>

#include "events.h"
#include "expected.h"

namespace kelvara {

struct DiskSpace {
    std::uint64_t total = 0;
    std::uint64_t available = 0;  // blocks available to unprivileged users, in bytes
    Json to_json() const { return Json{{"total", total}, {"available", available}}; }
};

// The four error texts of the command. Only the last can occur on Linux (there is no NSString/NSURL step),
// but the UI recognises all four by text, so they stay defined here.
inline constexpr const char* kDiskErrNSStringPath = "Failed to allocate NSString path";
inline constexpr const char* kDiskErrNSURL = "Failed to create NSURL";
inline constexpr const char* kDiskErrNSStringKeys = "Failed to allocate NSString keys";
inline constexpr const char* kDiskErrStatvfs = "Failed to query disk space via statvfs";

// Linux has no volume-capacity resource query, so this is statvfs alone. Errors: the system's text for a
// path holding a NUL, else "Failed to query disk space via statvfs". Thread-safe, touches no shared state.
Expected<DiskSpace> get_disk_space(const std::string& path);

// How start_scan measures "/" for the "[System Overhead]" entry; tests pass a fake.
using DiskSpaceQuery = std::function<Expected<DiskSpace>(const std::string&)>;

}  // namespace kelvara
