#pragma once
// Sentry envelopes: a header line, then per item a header line and its payload.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/events.h"
#include "telemetry/scrub.h"

namespace kelvara::host::telemetry {

inline constexpr std::string_view kSdkName = "kelvara.native";

struct EnvelopeItem {
    Json header;
    std::string payload;
};

struct Envelope {
    Json header;
    std::vector<EnvelopeItem> items;
};

// Items with a `length` take exactly that many bytes; items without one run to the end of the line.
// nullopt when the text is not an envelope (a torn or foreign file).
std::optional<Envelope> parse_envelope(std::string_view text);
// Every item gets its byte `length`.
std::string serialize_envelope(const Envelope& envelope);

// 32 lower-case hex digits.
std::string new_event_id();
std::string rfc3339(std::chrono::system_clock::time_point t);

// A stored envelope made ready to leave the machine: events scrubbed, `sent_at` set now.
std::optional<std::string> prepare_for_sending(std::string_view stored, const Identity& who,
                                               std::chrono::system_clock::time_point now);

}  // namespace kelvara::host::telemetry
