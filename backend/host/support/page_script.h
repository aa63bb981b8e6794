#pragma once
// Scripts the host runs in the page. Event payloads carry file names, which may hold anything.
#include <optional>
#include <string>
#include <string_view>

#include "scan/events.h"

namespace kelvara::host {

inline constexpr std::string_view kBridgeName = "kelvara";          // window.webkit.messageHandlers.kelvara
inline constexpr std::string_view kEventDomName = "kelvara:event";  // CustomEvent type on window

// JSON text that is also a safe JavaScript expression: invalid UTF-8 replaced, everything outside ASCII
// (U+2028 and U+2029 among it) and "<" written as \u escapes, so no text can end a string or a script.
std::string js_literal(const Json& value);

// window.dispatchEvent(new CustomEvent("kelvara:event", {detail: {event, payload}}))
std::string event_script(std::string_view name, const Json& payload);

}  // namespace kelvara::host

namespace kelvara::host {
inline constexpr std::string_view kAppOrigin = "kelvara://app";
// The reply to a command sent by anything the view shows other than the app's own page.
inline constexpr std::string_view kErrForeignOrigin = "Commands are accepted only from the app's own page";
// Only the app's own documents may be shown in the view.
bool is_app_uri(std::string_view uri);
// "kelvara://app/assets/x.js?v=1" -> "assets/x.js"; "kelvara://app/" -> "index.html"; nullopt when the
// URI is not the app's or its path is unsafe.
std::optional<std::string> asset_path_of(std::string_view uri);
}  // namespace kelvara::host
