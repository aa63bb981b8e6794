#pragma once
// The update service: asks the feed whether a newer release exists, and downloads, verifies and installs
// one. Nothing is unpacked before the package's signature has been checked against the configured key.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "scan/events.h"
#include "scan/expected.h"
#include "updates/http.h"

namespace kelvara::updates {

struct UpdateConfig {
    std::string endpoint;    // the feed address
    std::string public_key;  // minisign public key, Base64 of the two-line key file (152 characters)
    std::string current_version;
    std::string target;  // platform key in a static feed
    HttpPolicy http;
    // The installed tree this process runs from; nullopt for a copy that cannot update itself.
    std::optional<std::filesystem::path> install_root;
    bool managed = false;  // a package manager's copy: the check never asks the feed
};

// Download progress as the UI receives it: {"event": "Started"|"Progress"|"Finished", "data": {...}}.
using ProgressHandler = std::function<void(const Json&)>;

class UpdateService {
public:
    explicit UpdateService(UpdateConfig config) : config_(std::move(config)) {}

    // The update description ({rid, currentVersion, version, date, body, rawJson}), or null when nothing
    // newer is offered or this copy cannot update itself.
    Expected<Json> check(const Headers& headers);

    // Downloads, verifies and installs the release a check returned under `rid`.
    std::optional<std::string> download_and_install(std::uint64_t rid, const Headers& headers,
                                                    const ProgressHandler& progress);

    const UpdateConfig& config() const { return config_; }

private:
    struct Offer {
        std::string version;
        std::string url;
        std::string signature;
    };
    UpdateConfig config_;
    std::mutex mu_;
    std::map<std::uint64_t, Offer> offers_;
    std::uint64_t next_rid_ = 1;
    bool installing_ = false;
};

// The configuration of this build for the running executable.
UpdateConfig default_update_config();

}  // namespace kelvara::updates
