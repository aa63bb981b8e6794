/*
 * Reads stored envelopes into header and item objects, writes them back, and makes a stored one
 * ready to send. prepare_for_sending ties the rest together: it parses the text, scrubs each event
 * payload, stamps the header and serializes the result. A failure along that path comes back as
 * nullopt, never as a half-processed envelope.
 */
#include "telemetry/envelope.h"

#include <ctime>
#include <random>

namespace kelvara::host::telemetry {

namespace {
constexpr int kMaxEventDepth = 64;

// Writing a value out walks it recursively: one nested far deeper than any the app writes would overflow the
// sending thread's stack. Such text reads as discarded.
Json parse_bounded(std::string_view text) {
    bool too_deep = false;
    // The callback only takes note of the depth and keeps every value. The false passed to parse
    // turns a syntax error into a discarded value instead of an exception, so bad and too deep
    // text look alike to callers: is_object() is false for both.
    const Json::parser_callback_t depth_check = [&too_deep](int depth, Json::parse_event_t, Json&) {
        if (depth > kMaxEventDepth) too_deep = true;
        return true;
    };
    Json value = Json::parse(text, depth_check, false);
    if (too_deep) return Json(Json::value_t::discarded);
    return value;
}
}  // namespace

std::optional<Envelope> parse_envelope(std::string_view text) {
    // Cuts the next line off the front of text, without its newline. The last line may lack one;
    // text is then empty, which ends the loop below.
    auto take_line = [&text]() {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        return line;
    };
    Envelope env;
    env.header = parse_bounded(take_line());
    if (!env.header.is_object()) return std::nullopt;
    while (!text.empty()) {
        const std::string_view header_line = take_line();
        if (header_line.empty()) continue;
        EnvelopeItem item;
        item.header = parse_bounded(header_line);
        if (!item.header.is_object() || !item.header.contains("type")) return std::nullopt;
        if (auto len = item.header.find("length"); len != item.header.end()) {
            // By now text holds only what follows the item header, so a length beyond it means a
            // torn payload, and the whole envelope is refused. A negative or non-numeric length is
            // refused as well.
            if (!len->is_number_unsigned() || len->get<std::size_t>() > text.size()) return std::nullopt;
            const auto n = len->get<std::size_t>();
            item.payload = std::string(text.substr(0, n));
            text = text.substr(n);
            // The newline after a counted payload is a separator and not part of it; the last item
            // may do without.
            if (!text.empty() && text.front() == '\n') text = text.substr(1);
        } else {
            item.payload = std::string(take_line());
        }
        env.items.push_back(std::move(item));
    }
    return env;
}

std::string serialize_envelope(const Envelope& envelope) {
    std::string out = envelope.header.dump() + "\n";
    for (const auto& item : envelope.items) {
        Json header = item.header;
        // Always counted afresh: scrubbing changes the payload's size, and a stale length would
        // make a reader split the items in the wrong place.
        header["length"] = item.payload.size();
        out += header.dump() + "\n" + item.payload + "\n";
    }
    return out;
}

std::string new_event_id() {
    std::random_device rd;
    std::uniform_int_distribution<int> digit(0, 15);
    std::string id(32, '0');
    for (char& c : id) c = "0123456789abcdef"[digit(rd)];
    return id;
}

std::string rfc3339(std::chrono::system_clock::time_point t) {
    // Whole seconds go through strftime and the remainder is appended: 1500 ms gives
    // "1970-01-01T00:00:01.500Z".
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    const std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[40];
    const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    char frac[8];
    std::snprintf(frac, sizeof frac, ".%03dZ", static_cast<int>(ms % 1000));
    return std::string(buf, n) + frac;
}

std::optional<std::string> prepare_for_sending(std::string_view stored, const Identity& who,
                                               std::chrono::system_clock::time_point now) {
    auto env = parse_envelope(stored);
    if (!env) return std::nullopt;
    try {
        for (auto& item : env->items) {
            // value() throws when "type" is present but not a string; the catch below turns that
            // into nullopt.
            if (item.header.value("type", "") != "event") continue;
            // Scrubbing walks the event recursively too.
            Json event = parse_bounded(item.payload);
            if (!event.is_object()) return std::nullopt;
            scrub_event(event, who);
            // Invalid UTF-8 from a symbol or an exception text must not make the event unreadable.
            item.payload = event.dump(-1, ' ', false, Json::error_handler_t::replace);
        }
    } catch (const Json::exception&) {
        return std::nullopt;  // a damaged report in a shape we never write: it can only be dropped
    }
    env->header["sent_at"] = rfc3339(now);
    return serialize_envelope(*env);
}

}  // namespace kelvara::host::telemetry
