/*
 * Posts one envelope with a blocking libcurl request and turns the outcome into a verdict on it.
 * post_envelope configures a fresh handle, header_line picks the two rate-limit headers out of the
 * answer as it arrives, and classify_response weighs them together with the status code. The
 * cancel flag is polled by progress while the transfer runs. A cancelled send and a dead network
 * both come back as RetryLater, so the caller cannot tell them apart from the result.
 */
#include "telemetry/transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <memory>

#include "support/app_env.h"
#include "telemetry/envelope.h"

namespace kelvara::host::telemetry {

namespace {

constexpr std::chrono::seconds kDefaultRetryAfter{60};

// Stops at the first character that is not part of the number, so " 120" gives 120. An HTTP date,
// which starts with a letter, and a number too large for long both give nullopt.
std::optional<long> leading_number(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    long v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end == s.data()) return std::nullopt;
    return v;
}

// "60:error;transaction:key, 2700:default:organization": the longest wait that covers events.
std::optional<long> rate_limit_for_events(std::string_view header) {
    // In the sample above the first quota lists error and sets best to 60, then the second lists
    // default and raises it to 2700. nullopt means that no quota touches events.
    std::optional<long> best;
    while (!header.empty()) {
        const auto comma = header.find(',');
        std::string_view quota = header.substr(0, comma);
        header = comma == std::string_view::npos ? std::string_view{} : header.substr(comma + 1);
        const auto colon = quota.find(':');
        const auto secs = leading_number(quota.substr(0, colon));
        // The header was already advanced past this quota, so skipping an unreadable one cannot
        // loop forever.
        if (!secs) continue;
        std::string_view categories = colon == std::string_view::npos ? std::string_view{} : quota.substr(colon + 1);
        categories = categories.substr(0, categories.find(':'));
        // A quota with no categories, such as "60::key", applies to everything and therefore to
        // events too.
        bool covers = categories.empty();
        while (!covers && !categories.empty()) {
            const auto semi = categories.find(';');
            const auto cat = categories.substr(0, semi);
            covers = cat == "error" || cat == "default";
            categories = semi == std::string_view::npos ? std::string_view{} : categories.substr(semi + 1);
        }
        if (covers) best = std::max(best.value_or(0), *secs);
    }
    return best;
}

// curl hands over one header line per call. Names are lowercased because HTTP header names are
// case-insensitive; the space after the colon stays in the value, and leading_number skips it.
// Returning anything but the full length would abort the transfer.
size_t header_line(char* data, size_t size, size_t n, void* user) {
    auto* headers = static_cast<std::pair<std::string, std::string>*>(user);
    std::string_view line(data, size * n);
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        std::string name(line.substr(0, colon));
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        std::string value(line.substr(colon + 1));
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
        if (name == "retry-after") headers->first = value;
        if (name == "x-sentry-rate-limits") headers->second = value;
    }
    return size * n;
}

// Without a write callback curl would print the answer's body to stdout.
size_t discard_body(char*, size_t size, size_t n, void*) { return size * n; }

// A nonzero return makes curl abort the transfer.
int progress(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

SendResult classify_response(long status, std::string_view retry_after, std::string_view rate_limits) {
    if (status >= 200 && status < 300) return {SendResult::Kind::Sent};
    if (status == 429) {
        std::optional<long> secs = rate_limit_for_events(rate_limits);
        // The quota header goes first because it tells categories apart; Retry-After counts only
        // if no quota covers events.
        if (!secs) secs = leading_number(retry_after);
        if (!secs && !retry_after.empty()) {
            // An HTTP date.
            const std::time_t at = curl_getdate(std::string(retry_after).c_str(), nullptr);
            // A date already past gives a wait of 0, never a negative one.
            if (at > 0) secs = std::max<long>(0, static_cast<long>(at - std::time(nullptr)));
        }
        return {SendResult::Kind::RateLimited, secs ? std::chrono::seconds(*secs) : kDefaultRetryAfter};
    }
    if (status >= 400 && status < 500) return {SendResult::Kind::Rejected};
    // Redirects end up here as well, since post_envelope does not make curl follow them.
    return {SendResult::Kind::RetryLater};
}

SendResult post_envelope(const Dsn& dsn, std::string_view body, const std::atomic<bool>& cancel) {
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return {SendResult::Kind::RetryLater};
    const std::string auth = "X-Sentry-Auth: " + auth_header(dsn, std::string(kSdkName) + "/" + std::string(kVersion));
    std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, auth.c_str()));
    curl_slist_append(headers.get(), "Content-Type: application/x-sentry-envelope");
    // A header name with nothing after the colon removes curl's own Expect header, so a larger
    // body is sent without first waiting for a 100 Continue.
    curl_slist_append(headers.get(), "Expect:");
    std::pair<std::string, std::string> limits;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, dsn.envelope_url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // curl keeps only this pointer, so the body must outlive the transfer. The explicit size is
    // needed because a string_view has no guaranteed terminator.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, header_line);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &limits);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard_body);
    // curl calls the progress callback only while this option is 0; otherwise cancelling would
    // have no effect.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&cancel));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 30000L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_USERAGENT, (std::string(kSdkName) + "/" + std::string(kVersion)).c_str());
    if (curl_easy_perform(c) != CURLE_OK) return {SendResult::Kind::RetryLater};
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return classify_response(status, limits.first, limits.second);
}

}  // namespace kelvara::host::telemetry
