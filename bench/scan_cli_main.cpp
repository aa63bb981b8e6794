// `kelvara_scan_cli scan PATH [--json]`: the same command-line scan as `kelvara scan`, linked without the
// desktop libraries.
#include <cstdio>
#include <cstring>

#include "cli_scan.h"

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "scan") == 0) return kelvara::cli::run_scan_command(argc - 1, argv + 1);
    std::fputs("usage: kelvara_scan_cli scan PATH [--json]\n", stderr);
    return 2;
}
