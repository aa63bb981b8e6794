/*
 * Turns a DSN into the address envelopes are posted to and into the header value that goes with
 * the post. libcurl's URL parser splits the text, and parse_dsn puts the pieces back together in
 * another order. endpoint_origin goes through parse_dsn as well, so a DSN that is refused there
 * has no origin either.
 */
#include "telemetry/dsn.h"

#include <curl/curl.h>

#include <memory>

namespace kelvara::host::telemetry {

namespace {
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// libcurl allocates the string it hands back, so it is copied and then released with curl_free. A
// part the URL lacks, such as the port, reads as empty.
std::string part(CURLU* url, CURLUPart which) {
    char* value = nullptr;
    if (curl_url_get(url, which, &value, 0) != CURLUE_OK || value == nullptr) return {};
    std::string out(value);
    curl_free(value);
    return out;
}
}  // namespace

std::optional<Dsn> parse_dsn(std::string_view text) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) return std::nullopt;
    const std::string scheme = part(url.get(), CURLUPART_SCHEME);
    if (scheme != "http" && scheme != "https") return std::nullopt;
    Dsn dsn;
    dsn.public_key = part(url.get(), CURLUPART_USER);
    const std::string host = part(url.get(), CURLUPART_HOST);
    std::string path = part(url.get(), CURLUPART_PATH);
    if (dsn.public_key.empty() || host.empty()) return std::nullopt;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // The last path segment is the project and the rest stays as a prefix: "/sub/42" ends up as
    // "/sub/api/42/envelope/".
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    const std::string project = path.substr(slash + 1);
    if (project.empty()) return std::nullopt;
    const std::string prefix = path.substr(0, slash);
    const std::string port = part(url.get(), CURLUPART_PORT);
    const bool ipv6 = host.find(':') != std::string::npos && host.front() != '[';
    dsn.envelope_url = scheme + "://" + (ipv6 ? "[" + host + "]" : host) + (port.empty() ? "" : ":" + port) + prefix +
                       "/api/" + project + "/envelope/";
    return dsn;
}

std::string endpoint_origin(std::string_view text) {
    const auto dsn = parse_dsn(text);
    if (!dsn) return {};
    const auto api = dsn->envelope_url.find('/', dsn->envelope_url.find("://") + 3);
    return dsn->envelope_url.substr(0, api);
}

std::string auth_header(const Dsn& dsn, std::string_view client) {
    return "Sentry sentry_version=7, sentry_client=" + std::string(client) + ", sentry_key=" + dsn.public_key;
}

}  // namespace kelvara::host::telemetry
