#pragma once
// The report folder: envelopes written by the crash handler wait here until the service has taken them.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "telemetry/scrub.h"
#include "telemetry/transport.h"

namespace kelvara::host::telemetry {

inline constexpr std::string_view kEnvelopeSuffix = ".envelope";
// The service refuses an event above 1 MB; a crash report the app writes stays far below. Anything bigger
// is not worth reading: it would only hold up the exit.
inline constexpr std::uintmax_t kMaxEnvelopeBytes = 1024 * 1024;

class Outbox {
public:
    using Clock = std::chrono::system_clock;
    using Post = std::function<SendResult(std::string_view body)>;

    Outbox(std::filesystem::path dir, std::size_t max_pending) : dir_(std::move(dir)), max_pending_(max_pending) {}

    // Oldest first.
    std::vector<std::filesystem::path> pending() const;
    // Drops the oldest envelopes beyond the cap and torn files of a crash that died while writing.
    void prune();

    // Sends what waits, oldest first, unless the service asked us to wait. A 2xx or a refusal removes the
    // envelope (one above kMaxEnvelopeBytes goes unread); 429 keeps it and every later one until Retry-After
    // has passed (remembered across starts); a 5xx or a network failure keeps it for the next start.
    void send_pending(const Post& post, const Identity& who, Clock::time_point now, const std::atomic<bool>& cancel);

    std::optional<Clock::time_point> rate_limited_until() const;

private:
    std::filesystem::path dir_;
    std::size_t max_pending_;
};

}  // namespace kelvara::host::telemetry
