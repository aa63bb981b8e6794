#pragma once
// Crash reporting over the Sentry protocol: the one header the rest of the host includes.
//
// A native crash or an uncaught C++ exception writes an envelope into the report folder from the signal
// handler; the next start sends it in the background. The back end sends nothing else.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "scan/events.h"

namespace kelvara::host::telemetry {

struct Options {
    std::string dsn;
    std::string release;
    std::string environment;
    std::filesystem::path database;  // where crash envelopes wait for the next start
    std::size_t max_breadcrumbs = 100;
    std::chrono::milliseconds shutdown_timeout{2000};
    std::size_t max_pending = 10;  // the oldest envelopes beyond this are dropped
};

// The reporting handle: held for the whole run. Releasing it waits at most `shutdown_timeout` for the
// envelopes still being sent.
class Client {
public:
    // Null when the endpoint text is empty or not a valid DSN (the app then runs without reporting).
    static std::unique_ptr<Client> start(Options options);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Blocks until the envelopes of earlier runs have been handled (tests and the command-line modes).
    void wait_idle();

    struct Impl;

private:
    explicit Client(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Start-up: the endpoint from SENTRY_DSN or the build, the app's release and environment, the default report
// folder. Null when the endpoint is empty (or unusable): the run goes on without crash reporting.
std::unique_ptr<Client> start_app_reporting();

// The endpoint fixed at build time (empty unless the build was given one).
std::string_view built_in_dsn();
// SENTRY_DSN when set (even to the empty text), else the built-in endpoint.
std::string resolve_dsn(std::string_view built_in);
// The report folder: $XDG_CACHE_HOME/kelvara/crash-reports.
std::filesystem::path default_database();

// Kept in a fixed ring that the crash handler can read; the newest `max_breadcrumbs` go with a crash.
void add_breadcrumb(std::string_view category, std::string_view message);

struct SystemTelemetryInfo {
    std::string os_version;
    std::string device_model;
    std::string device_arch;
    Json to_json() const;
};

// Where the system facts are read from; tests point these at fixtures.
struct SystemSources {
    std::filesystem::path os_release = "/etc/os-release";
    std::filesystem::path os_release_fallback = "/usr/lib/os-release";
    std::filesystem::path product_name = "/sys/class/dmi/id/product_name";
    std::optional<std::string> machine;  // uname's machine when unset
};

inline constexpr std::string_view kUnknownOs = "Linux Unknown";
inline constexpr std::string_view kUnknownModel = "PC";
inline constexpr std::string_view kUnknownArch = "Unknown";

// Reads files and calls uname only, so it is safe on the main thread. Each fact falls back on its own.
SystemTelemetryInfo get_system_telemetry(const SystemSources& sources = {});

}  // namespace kelvara::host::telemetry
