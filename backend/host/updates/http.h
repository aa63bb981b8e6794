#pragma once
// The updater's HTTP client (libcurl). Only https with verified certificates, every redirect checked
// against the same rule; a test policy may also allow plain http to 127.0.0.1.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "scan/expected.h"

namespace kelvara::updates {

struct HttpPolicy {
    bool allow_loopback_http = false;
    std::chrono::milliseconds connect_timeout{10000};
    std::chrono::milliseconds total_timeout{30000};  // the feed request as a whole
    std::chrono::milliseconds stall_timeout{30000};  // a download with no byte for this long fails
    std::uint64_t max_bytes = 512ull << 20;
};

using Headers = std::map<std::string, std::string>;

// nullopt when the policy allows fetching `url`, else why not.
std::optional<std::string> check_url(const std::string& url, const HttpPolicy& policy);

struct HttpResponse {
    long status = 0;
    std::string body;
};

Expected<HttpResponse> http_get(const std::string& url, const Headers& headers, const HttpPolicy& policy);

struct DownloadObserver {
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    std::function<void(std::uint64_t chunk_length)> progress;
    std::function<void()> finished;
};

// Writes the body to `dest` (created); nullopt on success, else the error text.
std::optional<std::string> http_download(const std::string& url, const Headers& headers, const HttpPolicy& policy,
                                         const std::filesystem::path& dest, const DownloadObserver& observer);

}  // namespace kelvara::updates
