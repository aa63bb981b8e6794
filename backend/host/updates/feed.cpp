/*
 * Turns the update server's HTTP status and body into a Release, "nothing to install" or an error
 * text. parse_feed checks the status, then the JSON, then the entry for the target, and fills the
 * Release on the way; a platforms object moves the search for url and signature from the top level
 * into the target's entry.
 */
#include "updates/feed.h"

namespace kelvara::updates {

// The text must match a key of the feed's platforms object exactly, because parse_feed looks it up
// as it stands.
std::string_view current_target() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#elif defined(__i386__)
    return "linux-i686";
#else
    return "linux-unknown";
#endif
}

namespace {

using Result = Expected<std::optional<Release>>;

// A missing field and one of another type look the same to the caller, so a numeric version counts
// as no version.
std::optional<std::string> text_field(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

Result parse_feed(long http_status, std::string_view body, std::string_view target) {
    if (http_status == 204) return std::optional<Release>();
    if (http_status != 200)
        return Result::failure(ErrorCode::UpdateFailed, "Update feed answered HTTP " + std::to_string(http_status));
    // With exceptions switched off, broken JSON comes back as a discarded value, which the next
    // check catches.
    Json doc = Json::parse(body, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return Result::failure(ErrorCode::UpdateFailed, "Update feed answer is not a JSON object");

    Release r;
    r.raw = doc;
    auto version = text_field(doc, "version");
    if (!version) return Result::failure(ErrorCode::UpdateFailed, "Update feed answer has no version");
    r.version = *version;
    r.notes = text_field(doc, "notes").value_or("");
    r.pub_date = text_field(doc, "pub_date").value_or("");

    // Without a platforms object the answer is itself the entry. The pointer leads into doc, which
    // must therefore stay unchanged until both fields are read.
    const Json* entry = &doc;
    if (auto platforms = doc.find("platforms"); platforms != doc.end()) {
        if (!platforms->is_object())
            return Result::failure(ErrorCode::UpdateFailed, "Update feed platforms is not an object");
        auto it = platforms->find(std::string(target));
        if (it == platforms->end()) return std::optional<Release>();  // no build for this platform
        if (!it->is_object())
            return Result::failure(ErrorCode::UpdateFailed,
                                   "Update feed entry for " + std::string(target) + " is not an object");
        entry = &*it;
    }
    auto url = text_field(*entry, "url");
    auto signature = text_field(*entry, "signature");
    if (!url || url->empty()) return Result::failure(ErrorCode::UpdateFailed, "Update feed answer has no package url");
    // Only the presence of the signature is checked here; nothing in this function compares it
    // with a package.
    if (!signature || signature->empty())
        return Result::failure(ErrorCode::UpdateFailed, "Update feed answer has no signature");
    r.url = *url;
    r.signature = *signature;
    return std::optional<Release>(std::move(r));
}

}  // namespace kelvara::updates
