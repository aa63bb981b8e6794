#pragma once
// Posting envelopes over HTTP(S) with libcurl, and what an answer means for the stored envelope.
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "telemetry/dsn.h"

namespace kelvara::host::telemetry {

struct SendResult {
    enum class Kind { Sent, Rejected, RateLimited, RetryLater };
    Kind kind;
    std::chrono::seconds retry_after{0};  // RateLimited only
};

// 2xx: Sent. 429: RateLimited (Retry-After / X-Sentry-Rate-Limits, else 60 s). Other 4xx: Rejected, the
// envelope will never be accepted. 5xx and network failures: RetryLater, the service may take it next time.
SendResult classify_response(long status, std::string_view retry_after, std::string_view rate_limits);

// Blocks until answered, failed or `cancel` is set.
SendResult post_envelope(const Dsn& dsn, std::string_view body, const std::atomic<bool>& cancel);

}  // namespace kelvara::host::telemetry
