/*
 * Runs an update in two steps joined by a number. check fetches the feed, compares versions and
 * stores what is on offer under a new rid; download_and_install looks that rid up, so the address
 * and signature it uses come from the stored offer and not from its caller. mu_ guards the offers
 * and the installing flag and is held only briefly, never during network or disk work. Within an
 * install the order is fixed: lock the installation, clear old leftovers, download, verify, and
 * only then unpack.
 */
#include "updates/service.h"

#include <stdlib.h>

#include "support/app_env.h"
#include "updates/feed.h"
#include "updates/install.h"
#include "updates/minisign.h"
#include "updates/semver.h"

#ifndef KELVARA_UPDATE_ENDPOINT
#define KELVARA_UPDATE_ENDPOINT ""
#endif
#ifndef KELVARA_UPDATE_PUBKEY
#define KELVARA_UPDATE_PUBKEY ""
#endif
#ifndef KELVARA_UPDATE_TEST_HOOKS
#define KELVARA_UPDATE_TEST_HOOKS 0
#endif

namespace kelvara::updates {

namespace fs = std::filesystem;

Expected<Json> UpdateService::check(const Headers& headers) {
    // Package-manager copies and copies that cannot replace themselves (a build tree) never ask.
    if (config_.managed || !config_.install_root) return Json(nullptr);
    auto current = parse_semver(config_.current_version);
    if (!current)
        return Expected<Json>::failure(ErrorCode::UpdateFailed, "Invalid running version " + config_.current_version);
    auto response = http_get(config_.endpoint, headers, config_.http);
    if (!response) return Expected<Json>::failure(response);
    auto release = parse_feed(response.value().status, response.value().body, config_.target);
    if (!release) return Expected<Json>::failure(release);
    if (!release.value()) return Json(nullptr);
    const Release& r = *release.value();
    auto offered = parse_semver(r.version);
    if (!offered)
        return Expected<Json>::failure(ErrorCode::UpdateFailed, "Update feed offers an invalid version " + r.version);
    // An equal or older version counts as no update, so the feed cannot offer a downgrade.
    if (compare(*offered, *current) <= 0) return Json(nullptr);

    std::uint64_t rid;
    {
        std::lock_guard lock(mu_);
        rid = next_rid_++;
        // Each successful check adds an entry, even for the same version, and earlier ones stay,
        // so a rid handed out before remains usable.
        offers_[rid] = Offer{r.version, r.url, r.signature};
    }
    Json out;
    out["rid"] = rid;
    out["currentVersion"] = config_.current_version;
    out["version"] = r.version;
    out["date"] = r.pub_date;
    out["body"] = r.notes;
    out["rawJson"] = r.raw;
    return out;
}

namespace {

// A temporary folder inside the installation (same file system, so the final move is one rename) that is
// removed with everything in it, whatever happens.
class Staging {
public:
    explicit Staging(const fs::path& root) {
        std::string tmpl = (root / (std::string(kStagingPrefix) + "XXXXXX")).string();
        // mkdtemp replaces the X characters in place, so tmpl holds the real name afterwards. On
        // failure path_ stays empty, which the caller tests and the destructor skips.
        if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
    }
    ~Staging() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

Json progress_event(const char* name, Json data) {
    Json e;
    e["event"] = name;
    e["data"] = std::move(data);
    return e;
}

}  // namespace

std::optional<std::string> UpdateService::download_and_install(std::uint64_t rid, const Headers& headers,
                                                               const ProgressHandler& progress) {
    Offer offer;
    {
        std::lock_guard lock(mu_);
        auto it = offers_.find(rid);
        if (it == offers_.end()) return std::string("Unknown update: check for updates first");
        // Tested and set under the same lock as the lookup, so of two threads in this process only
        // one goes on. InstallationLock below does the same between processes.
        if (installing_) return std::string("An update is already being installed");
        offer = it->second;
        installing_ = true;
    }
    // Clears the flag on every way out, early returns and exceptions included. Being declared
    // before the lock and the staging folder, it is destroyed after them: the folder is removed,
    // the installation lock released, and only then may another install start.
    struct Done {
        UpdateService* s;
        ~Done() {
            std::lock_guard lock(s->mu_);
            s->installing_ = false;
        }
    } done{this};

    if (!config_.install_root) return std::string("This copy of Kelvara was not installed as an updatable copy");
    auto key = parse_public_key(config_.public_key);
    if (!key) return key.error();
    auto signature = parse_signature(offer.signature);
    if (!signature) return signature.error();
    // verify_file makes the same comparison, but only after the download; here a wrong key costs
    // no transfer.
    if (signature.value().key_id != key.value().key_id) {
        return "Signature verification failed: signed by key " + key_id_hex(signature.value().key_id) + ", expected " +
               key_id_hex(key.value().key_id);
    }

    InstallationLock lock(*config_.install_root);
    if (lock.error()) return *lock.error();
    // Needs the lock, or it could delete the folder another running copy is filling. It must also
    // come before our own staging folder exists, because that one carries the same prefix.
    remove_stale_staging(*config_.install_root);
    Staging staging(*config_.install_root);
    if (staging.path().empty())
        return std::string("Cannot prepare the update: the installation folder is not writable");
    const fs::path package = staging.path() / "package";
    DownloadObserver observer;
    observer.started = [&](std::optional<std::uint64_t> length) {
        // Starts as an object, so "data" is still an object when the length is unknown.
        Json data = Json::object();
        if (length) data["contentLength"] = *length;
        progress(progress_event("Started", std::move(data)));
    };
    observer.progress = [&](std::uint64_t chunk) {
        Json data;
        data["chunkLength"] = chunk;
        progress(progress_event("Progress", std::move(data)));
    };
    observer.finished = [&] { progress(progress_event("Finished", Json::object())); };
    if (auto err = http_download(offer.url, headers, config_.http, package, observer)) return err;
    // Must stay between the download and install_package, which unpacks whatever package it is
    // given.
    if (auto err = verify_file(key.value(), signature.value(), package)) return err;
    return install_package(*config_.install_root, package, offer.version, staging.path());
}

UpdateConfig default_update_config() {
    UpdateConfig c;
    c.endpoint = KELVARA_UPDATE_ENDPOINT;
    c.public_key = KELVARA_UPDATE_PUBKEY;
    c.current_version = std::string(host::kVersion);
    c.target = std::string(current_target());
    if constexpr (KELVARA_UPDATE_TEST_HOOKS != 0) {
        // Test builds only: a local feed and a key made by the test. A release build has neither hook.
        c.http.allow_loopback_http = true;
        if (const char* feed = getenv("KELVARA_TEST_UPDATE_FEED")) c.endpoint = feed;
        if (const char* key = getenv("KELVARA_TEST_UPDATE_PUBKEY")) c.public_key = key;
    }
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        c.managed = is_managed_installation(exe);
        // Left unset for a managed copy, so download_and_install, which looks only at
        // install_root, refuses it too. If the link cannot be read, install_root is also unset and
        // check answers null.
        if (!c.managed) c.install_root = installation_root(exe);
    }
    return c;
}

}  // namespace kelvara::updates
