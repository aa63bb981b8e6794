#pragma once
// Opening web pages in the default browser.
#include <functional>
#include <string>
#include <string_view>

namespace kelvara::host {

// An absolute http or https address with a host. Everything else (file:, javascript:, custom schemes that
// would start some other program) is refused.
bool is_web_address(std::string_view url);

using UriLauncher = std::function<bool(const std::string& uri)>;
// The desktop's default handler for the address (GIO).
bool launch_default_for_uri(const std::string& uri);

// Opens a web address and ignores every failure; anything but a web address is refused and not opened.
// Returns whether the launcher was asked.
bool open_url(const std::string& url, const UriLauncher& launch = launch_default_for_uri);

}  // namespace kelvara::host
