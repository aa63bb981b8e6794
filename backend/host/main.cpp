// Entry point: with no mode the desktop app; `scan` and `bridge --stdio` are the command-line modes.
#include <cstring>
#include <iostream>
#include <string_view>

#include "app_env.h"
#include "cli_scan.h"
#include "platform/shell.h"
#include "stdio_bridge.h"

namespace {
// The stream is the caller's choice: help that was asked for goes to stdout, while a usage error
// writes to stderr and leaves stdout empty.
void usage(std::ostream& out) {
    out << "usage: kelvara                  open the app\n"
           "       kelvara --version        print the version\n"
           "       kelvara --automation     open the app for WebDriver (WebKitWebDriver)\n"
           "       kelvara scan PATH [--json]\n"
           "       kelvara bridge --stdio   commands and events as JSON lines on stdin/stdout\n";
}
}  // namespace

int main(int argc, char** argv) {
    // Dropping one argument makes the handler see "scan" as its own argv[0], so its parsing starts
    // at index 1.
    if (argc >= 2 && std::strcmp(argv[1], "scan") == 0) return kelvara::cli::run_scan_command(argc - 1, argv + 1);
    if (argc >= 2 && std::strcmp(argv[1], "bridge") == 0) {
        // The count must be exactly 3, so a missing --stdio and an extra argument after it both
        // end in usage and status 2.
        if (argc == 3 && std::strcmp(argv[2], "--stdio") == 0) {
            std::ios::sync_with_stdio(false);
            return kelvara::host::run_stdio_bridge(std::cin, std::cout);
        }
        usage(std::cerr);
        return 2;
    }
    kelvara::host::ShellOptions options;
    // Arguments take effect from left to right: --version or --help returns at once and leaves the
    // rest unchecked, while an unknown argument ahead of it still ends with 2.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--version") {
            std::cout << kelvara::host::kVersion << "\n";
            return 0;
        }
        if (arg == "--automation") {
            options.automation = true;
            options.arguments.emplace_back(arg);
        } else if (arg == "--help" || arg == "-h") {
            usage(std::cout);
            return 0;
        } else {
            std::cerr << "kelvara: unknown argument " << arg << "\n";
            usage(std::cerr);
            return 2;
        }
    }
    return kelvara::host::run_app(options);
}
