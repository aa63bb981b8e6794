// kelvara://app/: the embedded UI, served from memory with a strict content security policy.
#include <string>

#include "platform/desktop_shell.h"
#include "support/embedded_assets.h"
#include "support/page_script.h"
#include "telemetry/dsn.h"
#include "telemetry/telemetry.h"

namespace kelvara::host {

namespace {

// Everything the page loads must come from the executable. Inline styles stay allowed because the UI sets
// style attributes; scripts only from the app itself. The one place the page may send to is the crash-
// reporting service built into the UI.
const std::string& content_security_policy() {
    static const std::string policy = [] {
        const std::string reports = telemetry::endpoint_origin(telemetry::built_in_dsn());
        return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
               "font-src 'self' data:; connect-src 'self'" +
               (reports.empty() ? std::string() : " " + reports) +
               "; media-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; frame-src 'none'; "
               "worker-src 'self'";
    }();
    return policy;
}

void respond(WebKitURISchemeRequest* request, guint status, const char* reason, const char* content_type,
             std::string body) {
    const gsize size = body.size();
    auto* heap = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        heap->data(), heap->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, status, reason);
    webkit_uri_scheme_response_set_content_type(response, content_type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The headers replace what set_content_type said, so the type goes here too (style sheets and module
    // scripts are refused without it).
    std::string type = content_type;
    if (type.starts_with("text/")) type += "; charset=utf-8";
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy().c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

void on_app_scheme(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto path = asset_path_of(uri ? uri : "");
    const EmbeddedAsset* asset = path ? find_asset(ui_assets(), *path) : nullptr;
    if (asset == nullptr) {
        respond(request, 404, "Not Found", "text/plain", "Not found");
        return;
    }
    auto body = decompress(*asset);
    if (!body) {
        respond(request, 500, "Internal Server Error", "text/plain", "Corrupt embedded file");
        return;
    }
    respond(request, 200, "OK", std::string(asset->content_type).c_str(), std::move(*body));
}

}  // namespace

void register_app_scheme(WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(context, "kelvara", on_app_scheme, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "kelvara");
}

}  // namespace kelvara::host
