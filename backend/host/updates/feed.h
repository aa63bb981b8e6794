#pragma once
// The update feed's answer: a static file listing every platform, or a dynamic endpoint that answers 204
// (nothing new) or one release for the asking platform.
#include <optional>
#include <string>
#include <string_view>

#include "scan/events.h"
#include "scan/expected.h"

namespace kelvara::updates {

struct Release {
    std::string version;
    std::string notes;
    std::string pub_date;
    std::string url;
    std::string signature;  // Base64 of the whole .minisig file
    Json raw;               // the feed's answer as it came
};

// The platform key of this build, e.g. "linux-x86_64".
std::string_view current_target();

// nullopt when the feed offers nothing for `target`; an error text when the answer cannot be used.
Expected<std::optional<Release>> parse_feed(long http_status, std::string_view body, std::string_view target);

}  // namespace kelvara::updates
