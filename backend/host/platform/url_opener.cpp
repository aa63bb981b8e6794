#include "platform/url_opener.h"

#include <gio/gio.h>

#include <iostream>

#include "platform/web_process_env.h"

namespace kelvara::host {

bool is_web_address(std::string_view url) {
    GError* error = nullptr;
    GUri* uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, &error);
    if (uri == nullptr) {
        g_error_free(error);
        return false;
    }
    const char* scheme = g_uri_get_scheme(uri);  // lower-cased by the parser
    const char* host = g_uri_get_host(uri);
    // The scheme alone is not enough: "http:page" parses, but has no host.
    const bool ok =
        (g_strcmp0(scheme, "http") == 0 || g_strcmp0(scheme, "https") == 0) && host != nullptr && *host != 0;
    g_uri_unref(uri);
    return ok;
}

bool launch_default_for_uri(const std::string& uri) {
    GError* error = nullptr;
    if (launch_default_outside(uri.c_str(), &error)) return true;
    std::cerr << "open_url: " << (error != nullptr ? error->message : "unknown error") << "\n";
    if (error != nullptr) g_error_free(error);
    return false;
}

bool open_url(const std::string& url, const UriLauncher& launch) {
    if (!is_web_address(url)) {
        // The address itself may be private (a file path); only say that something was refused.
        std::cerr << "open_url: refused an address that is not http or https\n";
        return false;
    }
    launch(url);
    return true;
}

}  // namespace kelvara::host
