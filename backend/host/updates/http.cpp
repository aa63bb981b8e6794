/*
 * Fetches the update feed into memory and the update package into a file. Both http_get and
 * http_download hand follow a lambda that makes one request with a fresh handle; follow checks
 * each address before the lambda runs and repeats it for as long as it names a next one. Errors
 * travel as texts, with nullopt meaning success. Write callbacks enforce the size limit by
 * returning 0, which makes curl abort the transfer.
 */
#include "updates/http.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>

namespace kelvara::updates {

namespace {

// follow counts hops from 0 to this value inclusive, so the first request and five redirects are
// allowed, six requests in all.
constexpr int kMaxRedirects = 5;
// Progress reaches the UI in chunks of at least this size, not once per network read.
constexpr std::uint64_t kProgressStep = 64 * 1024;

// The function-local static runs curl's global set-up once, even when two threads arrive together.
// Both public fetch functions call this before they create a handle.
void init_curl() {
    static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)ok;
}

// Owns a parsed URL. part copies the piece into a std::string and frees curl's own buffer, so the
// result outlives the handle; a piece that is absent gives nullopt.
struct CurlUrl {
    CURLU* h = curl_url();
    ~CurlUrl() { curl_url_cleanup(h); }
    std::optional<std::string> part(CURLUPart what) const {
        char* out = nullptr;
        if (curl_url_get(h, what, &out, 0) != CURLUE_OK) return std::nullopt;
        std::string s(out);
        curl_free(out);
        return s;
    }
};

// Owns everything one request needs until it is over: curl uses the header list and the error
// buffer in place, without copying them. Pass it by reference, since a copy would free the same
// handle and list twice.
struct Easy {
    CURL* h = curl_easy_init();
    curl_slist* headers = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    ~Easy() {
        curl_slist_free_all(headers);
        curl_easy_cleanup(h);
    }
};

// Applies the options that both kinds of request share; the callers add their own time limits and
// write callbacks. An error text means the handle must not be used.
std::optional<std::string> set_up(Easy& e, const std::string& url, const Headers& headers, const HttpPolicy& policy) {
    for (const auto& [name, value] : headers) {
        // A header name or value with a line break would smuggle in further headers.
        if (name.empty() || name.find_first_of(":\r\n") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos) {
            return "Invalid update request header " + name;
        }
        e.headers = curl_slist_append(e.headers, (name + ": " + value).c_str());
    }
    curl_easy_setopt(e.h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e.h, CURLOPT_HTTPHEADER, e.headers);
    curl_easy_setopt(e.h, CURLOPT_ERRORBUFFER, e.error);
    curl_easy_setopt(e.h, CURLOPT_NOSIGNAL, 1L);
    // Redirects are followed by hand so that every hop passes check_url.
    curl_easy_setopt(e.h, CURLOPT_FOLLOWLOCATION, 0L);
    // Repeats the scheme rule inside curl, so a request cannot use another protocol even if
    // check_url were bypassed.
    curl_easy_setopt(e.h, CURLOPT_PROTOCOLS_STR, policy.allow_loopback_http ? "http,https" : "https");
    curl_easy_setopt(e.h, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 makes curl require that the certificate names the host being contacted.
    curl_easy_setopt(e.h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e.h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(policy.connect_timeout.count()));
    curl_easy_setopt(e.h, CURLOPT_USERAGENT, "Kelvara-Updater");
    curl_easy_setopt(e.h, CURLOPT_ACCEPT_ENCODING, "");
    return std::nullopt;
}

// curl fills the buffer with details for some failures only; otherwise the general text for the
// code is used.
std::string curl_error(const Easy& e, CURLcode rc) {
    return e.error[0] != '\0' ? std::string(e.error) : std::string(curl_easy_strerror(rc));
}

// Runs `attempt` for the URL and each redirect target; `attempt` returns the status or an error.
template <class Attempt>
std::optional<std::string> follow(std::string url, const HttpPolicy& policy, Attempt attempt) {
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        if (auto refused = check_url(url, policy)) return refused;
        std::string next;
        // The attempt reports a redirect by filling next; leaving it empty ends the loop as a
        // success.
        if (auto err = attempt(url, next)) return err;
        if (next.empty()) return std::nullopt;
        url = next;
    }
    return std::string("Too many redirects");
}

}  // namespace

std::optional<std::string> check_url(const std::string& url, const HttpPolicy& policy) {
    CurlUrl u;
    if (curl_url_set(u.h, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return "Invalid update address: " + url;
    const auto scheme = u.part(CURLUPART_SCHEME).value_or("");
    const auto host = u.part(CURLUPART_HOST).value_or("");
    if (scheme == "https") return std::nullopt;
    if (scheme == "http" && policy.allow_loopback_http && host == "127.0.0.1") return std::nullopt;
    return "Refused insecure update address " + url + " (only https is allowed)";
}

// Error statuses such as 404 are not failures here: the response carries the status and the caller
// judges it. Only transport errors, refused addresses and broken redirects give an error.
Expected<HttpResponse> http_get(const std::string& start_url, const Headers& headers, const HttpPolicy& policy) {
    init_curl();
    HttpResponse response;
    auto err = follow(start_url, policy, [&](const std::string& url, std::string& next) -> std::optional<std::string> {
        Easy e;
        if (!e.h) return std::string("Cannot start the HTTP client");
        if (auto bad = set_up(e, url, headers, policy)) return bad;
        curl_easy_setopt(e.h, CURLOPT_TIMEOUT_MS, static_cast<long>(policy.total_timeout.count()));
        struct Sink {
            std::string* body;
            std::uint64_t max;
        } sink{&response.body, policy.max_bytes};
        // Drops what a redirect's own body left behind on the previous hop.
        response.body.clear();
        curl_easy_setopt(e.h, CURLOPT_WRITEDATA, &sink);
        // The unary plus turns the lambda into a plain function pointer, which is needed because
        // curl_easy_setopt takes variadic arguments.
        curl_easy_setopt(
            e.h, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* d) -> size_t {
                auto* sink = static_cast<Sink*>(d);
                // Checked before appending, so the body never grows beyond the limit.
                if (sink->body->size() + s * n > sink->max) return 0;
                sink->body->append(p, s * n);
                return s * n;
            });
        const CURLcode rc = curl_easy_perform(e.h);
        if (rc != CURLE_OK) return "Failed to reach the update feed: " + curl_error(e, rc);
        curl_easy_getinfo(e.h, CURLINFO_RESPONSE_CODE, &response.status);
        if (response.status >= 300 && response.status < 400) {
            char* location = nullptr;
            // curl gives the target as an absolute URL even when it does not follow it. The text
            // belongs to the handle, so it is copied into next before the handle goes away.
            curl_easy_getinfo(e.h, CURLINFO_REDIRECT_URL, &location);
            if (location == nullptr) return "Update feed redirect without a target";
            next = location;
        }
        return std::nullopt;
    });
    if (err) return Expected<HttpResponse>::failure(ErrorCode::UpdateFailed, *err);
    return response;
}

// The observer hears started once, then progress with sizes that add up to the whole body, then
// finished. After a failure finished is not called, and what was written so far stays at dest.
std::optional<std::string> http_download(const std::string& start_url, const Headers& headers, const HttpPolicy& policy,
                                         const std::filesystem::path& dest, const DownloadObserver& observer) {
    init_curl();
    return follow(start_url, policy, [&](const std::string& url, std::string& next) -> std::optional<std::string> {
        Easy e;
        if (!e.h) return std::string("Cannot start the HTTP client");
        if (auto bad = set_up(e, url, headers, policy)) return bad;
        // A stalled transfer fails; a slow but moving one may take as long as it needs.
        curl_easy_setopt(e.h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // curl counts this in whole seconds and treats 0 as no limit, hence the minimum: 30000 ms
        // gives 30, and 500 ms gives 1 rather than 0.
        curl_easy_setopt(e.h, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(std::max<long long>(1, policy.stall_timeout.count() / 1000)));
        // Makes a status of 400 or above fail the transfer, so a server's error page is not stored
        // as the package.
        curl_easy_setopt(e.h, CURLOPT_FAILONERROR, 1L);
        // Each hop truncates the file again, and the e flag keeps the descriptor from leaking into
        // programs the host starts.
        std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(dest.c_str(), "wbe"), &std::fclose);
        if (!file) return "Cannot write the update package to " + dest.string();
        struct Sink {
            CURL* h;
            FILE* f;
            const DownloadObserver* obs;
            std::uint64_t max;
            std::uint64_t total = 0;
            std::uint64_t pending = 0;
            bool started = false;
            bool redirect = false;
            bool too_big = false;
        } sink{e.h, file.get(), &observer, policy.max_bytes};
        curl_easy_setopt(e.h, CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(
            e.h, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* d) -> size_t {
                auto* k = static_cast<Sink*>(d);
                const std::uint64_t len = s * n;
                long status = 0;
                curl_easy_getinfo(k->h, CURLINFO_RESPONSE_CODE, &status);
                if (status >= 300 && status < 400) return len;  // a redirect's own body is not the package
                if (!k->started) {
                    k->started = true;
                    curl_off_t cl = -1;
                    curl_easy_getinfo(k->h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl);
                    // An announced size over the limit stops the download before a byte is
                    // written. A size that is not announced is -1 and passes; the running total
                    // below catches that case.
                    if (cl > 0 && static_cast<std::uint64_t>(cl) > k->max) {
                        k->too_big = true;
                        return 0;
                    }
                    if (k->obs->started) k->obs->started(cl >= 0 ? std::optional<std::uint64_t>(cl) : std::nullopt);
                }
                k->total += len;
                if (k->total > k->max) {
                    k->too_big = true;
                    return 0;
                }
                if (std::fwrite(p, 1, len, k->f) != len) return 0;
                k->pending += len;
                // With reads of 16 KiB, a body of 100 KiB reports 64 KiB here after the fourth
                // read; the other 36 KiB are reported once the transfer has ended.
                if (k->pending >= kProgressStep) {
                    if (k->obs->progress) k->obs->progress(k->pending);
                    k->pending = 0;
                }
                return len;
            });
        const CURLcode rc = curl_easy_perform(e.h);
        // Must come before the rc check: the callback's abort also sets rc, and its general write
        // error would hide the real reason.
        if (sink.too_big) return std::string("The update package is larger than allowed");
        if (rc != CURLE_OK) return "Failed to download the update: " + curl_error(e, rc);
        long status = 0;
        curl_easy_getinfo(e.h, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 300 && status < 400) {
            char* location = nullptr;
            curl_easy_getinfo(e.h, CURLINFO_REDIRECT_URL, &location);
            if (location == nullptr) return std::string("Update download redirect without a target");
            next = location;
            return std::nullopt;
        }
        // Small writes may still sit in the stdio buffer, so a full disk can show up only here. It
        // has to be known before finished is reported.
        if (std::fflush(file.get()) != 0) return "Cannot write the update package to " + dest.string();
        // With an empty body the write callback never ran, so started is reported here to keep the
        // order of events.
        if (!sink.started && observer.started) observer.started(std::uint64_t{0});
        if (sink.pending > 0 && observer.progress) observer.progress(sink.pending);
        if (observer.finished) observer.finished();
        return std::nullopt;
    });
}

}  // namespace kelvara::updates
