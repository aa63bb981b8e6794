#pragma once
// The distribution facts of os-release(5), shared by the system query and the crash context.
#include <optional>
#include <string>
#include <string_view>

#include "telemetry/telemetry.h"

namespace kelvara::host::telemetry {

struct OsRelease {
    std::string pretty_name, name, id, version_id;
};

OsRelease parse_os_release(std::string_view text);
// /etc/os-release, else /usr/lib/os-release; nullopt when neither can be read.
std::optional<OsRelease> read_os_release(const SystemSources& sources);
// PRETTY_NAME, else "NAME VERSION_ID".
std::string os_version_text(const OsRelease& os);

}  // namespace kelvara::host::telemetry
