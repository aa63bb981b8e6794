// Stored crash reports as the outbox reads them at start-up, and the scrubbing of what leaves the machine.
// The user's home folder must never reach a sent event.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "telemetry/envelope.h"
#include "telemetry/outbox.h"

namespace fs = std::filesystem;
using namespace kelvara;
using namespace kelvara::host::telemetry;

namespace {

const Identity kWho{"/home/fuzzuser", "fuzzuser"};

struct Folder {
    fs::path dir = fs::temp_directory_path() / ("kelvara-fuzz-outbox-" + std::to_string(::getpid()));
    ~Folder() {
        std::error_code ignore;
        fs::remove_all(dir, ignore);
    }
};

void no_home_in_values(const Json& value) {
    if (value.is_string()) {
        if (value.get_ref<const std::string&>().find(kWho.home) != std::string::npos) std::abort();
    } else if (value.is_structured()) {
        for (const auto& child : value) no_home_in_values(child);
    }
}

SendResult check_sent(std::string_view body) {
    const auto env = parse_envelope(body);
    if (!env) std::abort();  // what we send must be an envelope again
    for (const auto& item : env->items) {
        if (item.header.value("type", Json()) != "event") continue;
        no_home_in_values(Json::parse(item.payload));
    }
    return {SendResult::Kind::Sent, {}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Folder folder;
    std::error_code ec;
    fs::remove_all(folder.dir, ec);
    fs::create_directories(folder.dir);
    std::ofstream(folder.dir / "report.envelope", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    Outbox outbox(folder.dir, 4);
    outbox.prune();
    const std::atomic<bool> cancel{false};
    outbox.send_pending(check_sent, kWho, std::chrono::system_clock::now(), cancel);
    // Sent or dropped as unreadable: either way the report is gone.
    if (!outbox.pending().empty()) std::abort();
    return 0;
}
