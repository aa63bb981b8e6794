// The module `kelvara bridge --stdio` loads: the app's command surface as a process, reported like the app.
#include <iostream>

#include "modes/stdio_bridge.h"
#include "telemetry/telemetry.h"

extern "C" __attribute__((visibility("default"))) int kelvara_run_bridge() {
    // The crash handler and the breadcrumbs the commands record must be this module's own copies.
    const auto reporting = kelvara::host::telemetry::start_app_reporting();
    // The standard streams stay synchronised with C stdio: pool threads write diagnostics to std::cerr at
    // the same time, which is only safe on the synchronised streams.
    return kelvara::host::run_stdio_bridge(std::cin, std::cout);
}
