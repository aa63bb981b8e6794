#include "support/app_env.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace kelvara::host {

std::string no_local_path_error(const std::string& uri) {
    return "Cannot scan " + (uri.empty() ? std::string("the chosen place") : "\"" + uri + "\"") +
           ": it is not a folder on this computer";
}

bool is_sandboxed(const std::filesystem::path& flatpak_info) {
    std::error_code ec;
    if (std::filesystem::exists(flatpak_info, ec)) return true;
    const char* v = std::getenv("APP_SANDBOX_CONTAINER_ID");
    return v != nullptr && is_valid_utf8(v);
}

std::string get_sentry_environment(const std::filesystem::path& executable) {
    const auto receipt = executable.parent_path().parent_path() / "_MASReceipt" / "receipt";
    std::ifstream in(receipt, std::ios::binary);
    if (!in) return "production";
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return "production";
    return lossy_utf8(bytes).find("ProductionSandbox") != std::string::npos ? "beta" : "production";
}

std::string get_sentry_environment() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "production";
    return get_sentry_environment(exe);
}

namespace {
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
    for (auto n : needles) {
        if (text.find(n) != std::string_view::npos) return true;
    }
    return false;
}
}  // namespace

bool is_protected_from_trash(std::string_view path) {
    static constexpr std::array<std::string_view, 13> prefixes = {
        "/system", "/library", "/usr", "/opt",          "/bin",     "/sbin",        "/private",
        "/var",    "/tmp",     "/etc", "/applications", "/volumes", "/users/shared"};
    const std::string p = lower(path);
    if (p.size() >= 4) {
        for (auto pre : prefixes) {
            if (p.starts_with(pre)) return true;
        }
    }
    return contains_any(p, {"/library/cloudstorage", "/library/mobile documents"});
}

bool sandbox_allows_reading(std::string_view path) {
    return contains_any(lower(path), {"/library/containers/", "/library/caches/", "/tmp/", "/var/folders/"});
}

}  // namespace kelvara::host
