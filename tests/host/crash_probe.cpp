// A test-only program that starts crash reporting the way the app does and then fails on purpose, so the
// suites can see the envelope that a real crash leaves behind. It is never installed.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "telemetry/telemetry.h"

namespace {

[[gnu::noinline]] void write_through_null() {
    int* volatile p = nullptr;
    *p = 42;
}

[[gnu::noinline]] int divide_by(int d) {
    volatile int n = 7;
    return n / d;
}

[[gnu::noinline]] void open_notes(const std::string& folder) {
    throw std::runtime_error("cannot open " + folder + "/notes.txt: Permission denied");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kelvara_crash_probe segv|fpe|abort|throw|send\n");
        return 2;
    }
    auto client = kelvara::host::telemetry::start_app_reporting();
    if (!client) {
        std::fprintf(stderr, "crash reporting did not start\n");
        return 3;
    }
    // Whatever earlier runs left is handled first, so the suite knows what this run sent.
    client->wait_idle();
    const std::string mode = argv[1];
    kelvara::host::telemetry::add_breadcrumb("probe", "about to " + mode);
    if (mode == "segv") write_through_null();
    if (mode == "fpe") return divide_by(std::atoi("0"));
    if (mode == "abort") std::abort();
    if (mode == "throw") open_notes(std::getenv("HOME") ? std::getenv("HOME") : "/");
    return mode == "send" ? 0 : 2;
}
