/*
 * Builds the scripts that carry host events into the page and decides which URIs belong to the
 * app. An event is wrapped in an object with its name and payload, and js_literal turns that into
 * script text. A URI first passes is_app_uri, and asset_path_of then reduces it to the name of an
 * asset.
 */
#include "support/page_script.h"

namespace kelvara::host {

std::string js_literal(const Json& value) {
    const std::string text = value.dump(-1, ' ', true, Json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // With ensure_ascii every '<' sits inside a string literal, where \u003c means the same.
        if (c == '<') {
            out += "\\u003c";
        } else {
            out += c;
        }
    }
    return out;
}

std::string event_script(std::string_view name, const Json& payload) {
    Json detail = Json::object();
    detail["event"] = std::string(name);
    detail["payload"] = payload;
    return "window.dispatchEvent(new CustomEvent(\"" + std::string(kEventDomName) +
           "\", {detail: " + js_literal(detail) + "}));";
}

}  // namespace kelvara::host

namespace kelvara::host {

bool is_app_uri(std::string_view uri) {
    if (!uri.starts_with(kAppOrigin)) return false;
    uri.remove_prefix(kAppOrigin.size());
    return uri.empty() || uri.front() == '/' || uri.front() == '?' || uri.front() == '#';
}

namespace {
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::optional<std::string> asset_path_of(std::string_view uri) {
    if (!is_app_uri(uri)) return std::nullopt;
    uri.remove_prefix(kAppOrigin.size());
    // Query and fragment are cut before decoding, so an escaped "%3F" stays part of the name.
    uri = uri.substr(0, uri.find_first_of("?#"));
    while (!uri.empty() && uri.front() == '/') uri.remove_prefix(1);
    std::string path;
    for (size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] != '%') {
            path += uri[i];
            continue;
        }
        // Both digits must be there: in "a%4" the index is 1 and 1 + 2 reaches the size 3, so the
        // URI is refused.
        if (i + 2 >= uri.size()) return std::nullopt;
        const int hi = hex_value(uri[i + 1]), lo = hex_value(uri[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        path += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    if (path.empty()) return std::string("index.html");
    // The table is looked up by exact name, so ".." cannot escape it; refuse it anyway, and NULs.
    if (path.find('\0') != std::string::npos || path.find("..") != std::string::npos) return std::nullopt;
    return path;
}

}  // namespace kelvara::host
