// Entry point: with no mode the desktop app; `scan` and `bridge --stdio` are the command-line modes.
#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <initializer_list>
#include <iostream>
#include <string_view>
#include <thread>

#include "modes/app_launcher.h"
#include "modes/cli_saved_scans.h"
#include "modes/cli_scan.h"
#include "modes/heap_pages.h"
#include "version.h"

namespace {
int usable_cpus() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    return static_cast<int>(std::thread::hardware_concurrency());
}

bool command_line_mode(std::string_view mode) {
    for (std::string_view name : {"scan", "show", "compare", "bridge"})
        if (mode == name) return true;
    return false;
}

// Before any thread exists.
void tune_malloc(bool window) {
    if (!window) {
        // A scan allocates tens of MiB in small pieces from the pool threads' malloc arenas, which otherwise
        // grow a page or so at a time, each step an mprotect with a TLB shoot-down (thousands per scan).
        // Untouched padding costs address space, not memory.
        mallopt(M_TOP_PAD, 32 << 20);
        return;
    }
    // The window lives long. There the pad also kept up to 32 MiB freed at the top of every thread's heap,
    // and the app grew with each new high (the soak's 120 rounds: +7.7 % with it, +4.3 % with glibc's
    // 128 KiB; a window scan some 4 % slower, with 10 MiB less after it). The thresholds stay at their
    // starting values, as the pad's setting held them: left to adapt, they grow with the largest block
    // freed, and the heaps with them (no gain at all in the soak).
    mallopt(M_MMAP_THRESHOLD, 128 << 10);
    mallopt(M_TRIM_THRESHOLD, 128 << 10);
    // Some sixty threads (toolkit, web view, pools), and glibc gives each one that allocates an arena of
    // its own, up to eight per CPU, which keeps the pages it freed: over an hour's use the app grew with
    // their number. One arena per CPU still lets every walk thread allocate without waiting.
    mallopt(M_ARENA_MAX, std::max(8, usable_cpus()));
}

void usage(std::ostream& out) {
    out << "usage: kelvara                  open the app\n"
           "       kelvara --version        print the version\n"
           "       kelvara --automation     open the app for WebDriver (WebKitWebDriver)\n"
           "       kelvara scan PATH [--json]\n"
           "       kelvara show FILE [--json]      a scan export (ncdu's format, plain or .zst)\n"
           "       kelvara compare OLD NEW [--json]  two exports or folders: what changed\n"
           "       kelvara bridge --stdio   commands and events as JSON lines on stdin/stdout\n";
}
}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc >= 2 ? argv[1] : "";
    // Only the command-line modes that build a tree (a scan, or an export's with `show`): the window's
    // toolkit and web view spread over many malloc arenas, and with huge pages under each the idle app
    // took some 28 MiB more memory (188 against 160 MiB).
    if (mode == "scan" || mode == "show") kelvara::host::use_huge_page_heaps(argv);
    tune_malloc(!command_line_mode(mode));
    // A walk keeps folders open while it works below them; the usual soft limit of 1024 descriptors is
    // low for that, and the hard limit is there to be used.
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
    if (mode == "scan") return kelvara::cli::run_scan_command(argc - 1, argv + 1);
    if (mode == "show") return kelvara::cli::run_show_command(argc - 1, argv + 1);
    if (mode == "compare") return kelvara::cli::run_compare_command(argc - 1, argv + 1);
    if (mode == "bridge") {
        if (argc == 3 && std::string_view(argv[2]) == "--stdio") {
            return kelvara::host::launch_bridge();
        }
        usage(std::cerr);
        return 2;
    }
    kelvara::host::ShellOptions options;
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
    return kelvara::host::launch_app(options);
}
