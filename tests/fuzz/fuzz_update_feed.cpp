// The update feed's answer, and the version it offers as the updater compares it with the running one.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updates/feed.h"
#include "updates/semver.h"

using namespace kelvara::updates;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    for (long status : {200L, 204L, 500L}) {
        auto release = parse_feed(status, body, current_target());
        if (!release || !release.value()) continue;
        const Release& r = *release.value();
        if (r.url.empty() || r.signature.empty()) std::abort();
        // The order must be a total order on whatever the feed sends.
        const auto offered = parse_semver(r.version);
        const auto running = parse_semver("2026.7.1-beta.2");
        if (offered && running) {
            if (compare(*offered, *offered) != 0) std::abort();
            if ((compare(*offered, *running) < 0) != (compare(*running, *offered) > 0)) std::abort();
        }
    }
    // Versions on their own: the feed's field is free text.
    if (const auto v = parse_semver(body)) {
        if (compare(*v, *v) != 0) std::abort();
    }
    return 0;
}
