// The reporting handle: resolves the endpoint, prepares and installs the crash handler, and sends what
// earlier runs left behind on a thread of its own.
#include <gnu/libc-version.h>
#include <sys/utsname.h>

#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include <curl/curl.h>
#include <glib.h>

#include "support/app_env.h"
#include "telemetry/crash_handler.h"
#include "telemetry/dsn.h"
#include "telemetry/envelope.h"
#include "telemetry/outbox.h"
#include "telemetry/system_info.h"
#include "telemetry/telemetry.h"
#include "version.h"

namespace kelvara::host::telemetry {

std::string_view built_in_dsn() { return KELVARA_SENTRY_DSN; }

// A SENTRY_DSN that is set wins even when empty, and the empty text then turns reporting off in
// start_app_reporting.
std::string resolve_dsn(std::string_view built_in) {
    if (const char* env = std::getenv("SENTRY_DSN")) return env;
    return std::string(built_in);
}

std::filesystem::path default_database() {
    return std::filesystem::path(g_get_user_cache_dir()) / "kelvara" / "crash-reports";
}

void add_breadcrumb(std::string_view category, std::string_view message) { record_breadcrumb(category, message); }

namespace {

// A failed uname, an absent os-release or an empty value leaves its field out, so the report
// carries no blank entries.
Json os_context() {
    Json os{{"name", "Linux"}};
    struct utsname u {};
    if (uname(&u) == 0) {
        os["version"] = lossy_utf8(u.release);
        os["kernel_version"] = lossy_utf8(u.release);
    }
    if (const auto rel = read_os_release({})) {
        if (!rel->id.empty()) os["distribution_name"] = rel->id;
        if (!rel->version_id.empty()) os["distribution_version"] = rel->version_id;
        if (!rel->pretty_name.empty()) os["distribution_pretty_name"] = rel->pretty_name;
    }
    return os;
}

// The event as far as it is known before anything goes wrong; the handler adds time, exception and
// breadcrumbs.
Json event_template(const Options& o, const std::string& event_id, const std::vector<LoadedImage>& images) {
    const SystemTelemetryInfo sys = get_system_telemetry();
    Json images_json = Json::array();
    for (const auto& image : images) images_json.push_back(image_json(image));
    return Json{
        {"event_id", event_id},
        {"platform", "native"},
        {"level", "fatal"},
        {"release", o.release},
        {"environment", o.environment},
        {"sdk", {{"name", kSdkName}, {"version", kVersion}}},
        {"contexts",
         {{"os", os_context()},
          {"device", {{"model", sys.device_model}, {"arch", sys.device_arch}}},
          {"runtime", {{"name", "glibc"}, {"version", gnu_get_libc_version()}}}}},
        {"debug_meta", {{"images", images_json}}},
    };
}

}  // namespace

// Shared by the owner and the sender thread. The mutex guards idle, and cv announces it; cancel is
// atomic because it is set and read without the lock.
struct Client::Impl {
    Dsn dsn;
    Options options;
    std::thread sender;
    std::mutex mutex;
    std::condition_variable cv;
    bool idle = false;
    std::atomic<bool> cancel{false};
};

Client::Client(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The order matters: prepare the directory, build everything the handler will need, prune,
// install, and only then start sending. Null means that reporting is off, without a message for an
// empty DSN and with one for an invalid DSN or a failed install.
std::unique_ptr<Client> Client::start(Options options) {
    if (options.dsn.empty()) return nullptr;
    auto dsn = parse_dsn(options.dsn);
    if (!dsn) {
        std::cerr << "kelvara: crash reporting is off: the endpoint is not a valid DSN\n";
        return nullptr;
    }
    std::error_code ec;
    std::filesystem::create_directories(options.database, ec);
    // Limits the directory to its owner (mode 0700). Errors from this call and the one before are
    // not checked here; a directory that cannot be opened makes install_crash_handler return
    // false.
    std::filesystem::permissions(options.database, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
    static std::once_flag curl_once;
    // curl's global state has to be set up before the sender thread uses it, and just once however
    // many clients are started.
    std::call_once(curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    // Chosen in advance, since the handler only writes prepared text. The same id names the report
    // file and stands in both the envelope header and the event.
    const std::string event_id = new_event_id();
    const auto images = loaded_images();
    CrashSetup setup;
    setup.database = options.database;
    setup.event_id = event_id;
    setup.envelope_header = Json{{"event_id", event_id}, {"sdk", {{"name", kSdkName}, {"version", kVersion}}}}.dump();
    std::string prefix = event_template(options, event_id, images).dump(-1, ' ', false, Json::error_handler_t::replace);
    prefix.pop_back();  // the closing brace: the handler completes the object
    setup.event_prefix = std::move(prefix);
    setup.images = images;
    setup.max_breadcrumbs = options.max_breadcrumbs;
    // Leftovers of half-written reports go before the handler is in place: once it is, a crash on another
    // thread may be writing this process's own temporary file.
    Outbox(options.database, options.max_pending).prune();
    if (!install_crash_handler(std::move(setup))) {
        std::cerr << "kelvara: crash reporting is off: cannot use " << options.database << "\n";
        return nullptr;
    }

    auto impl = std::make_unique<Impl>();
    impl->dsn = *dsn;
    impl->options = std::move(options);
    // The thread keeps a plain pointer: the Impl stays at its heap address while its unique_ptr
    // moves into the Client, and ~Client joins the thread before the Impl is destroyed.
    Impl* raw = impl.get();
    impl->sender = std::thread([raw] {
        Outbox outbox(raw->options.database, raw->options.max_pending);
        outbox.send_pending([raw](std::string_view body) { return post_envelope(raw->dsn, body, raw->cancel); },
                            current_identity(), std::chrono::system_clock::now(), raw->cancel);
        // idle changes under the lock so that a waiter cannot test it, find it false and then miss
        // the notification.
        std::lock_guard lock(raw->mutex);
        raw->idle = true;
        raw->cv.notify_all();
    });
    return std::unique_ptr<Client>(new Client(std::move(impl)));
}

std::unique_ptr<Client> start_app_reporting() {
    Options options;
    options.dsn = resolve_dsn(built_in_dsn());
    if (options.dsn.empty()) return nullptr;
    options.release = "kelvara@" + std::string(kVersion);
    options.environment = get_sentry_environment();
    options.database = default_database();
    return Client::start(std::move(options));
}

// Waits without a time limit for the sender to finish its single pass over the outbox.
void Client::wait_idle() {
    std::unique_lock lock(impl_->mutex);
    impl_->cv.wait(lock, [this] { return impl_->idle; });
}

// Gives the sender up to shutdown_timeout, then cancels and joins it, because destroying a
// joinable std::thread terminates the process. The crash handler is removed last, so a crash
// during the wait can still be reported.
Client::~Client() {
    {
        std::unique_lock lock(impl_->mutex);
        impl_->cv.wait_for(lock, impl_->options.shutdown_timeout, [this] { return impl_->idle; });
    }
    impl_->cancel = true;  // a transfer still running gives up at its next progress call
    if (impl_->sender.joinable()) impl_->sender.join();
    uninstall_crash_handler();
}

}  // namespace kelvara::host::telemetry
