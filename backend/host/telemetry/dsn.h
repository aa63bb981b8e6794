#pragma once
// The project's endpoint address (DSN) and the envelope address it names.
#include <optional>
#include <string>
#include <string_view>

namespace kelvara::host::telemetry {

struct Dsn {
    std::string public_key;
    std::string envelope_url;  // {scheme}://{host}[:port]{path}/api/{project}/envelope/
};

// `{scheme}://{public_key}[:{secret}]@{host}[:{port}]{path}/{project_id}` with scheme http or https;
// nullopt for anything else.
std::optional<Dsn> parse_dsn(std::string_view text);

// "{scheme}://{host}[:{port}]" of a valid DSN, else empty: what the page's content policy must let it reach.
std::string endpoint_origin(std::string_view dsn);

// The X-Sentry-Auth header value (without the header name).
std::string auth_header(const Dsn& dsn, std::string_view client);

}  // namespace kelvara::host::telemetry
