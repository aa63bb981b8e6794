// Entry point: dispatches the command-line modes; with no mode it scans the home folder.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "cli_scan.h"

namespace {
std::string home_dir() {
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    return "/";
}
}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "scan") == 0) return kelvara::cli::run_scan_command(argc - 1, argv + 1);

    std::string home = home_dir();
    char scan[] = "scan";
    char* args[] = {scan, home.data(), nullptr};
    return kelvara::cli::run_scan_command(2, args);
}
