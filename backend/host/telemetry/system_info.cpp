// The facts about the machine that reports carry: distribution, device model and architecture.
#include <sys/utsname.h>

#include <fstream>
#include <iterator>

#include "support/app_env.h"
#include "telemetry/system_info.h"
#include "telemetry/telemetry.h"

namespace kelvara::host::telemetry {

namespace {

// An empty file counts as read and gives an empty string. Only a file that cannot be opened or
// fails while being read gives nullopt, which is what makes the callers fall back.
std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::string trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n\v\f");
    return std::string(s.substr(first, last - first + 1));
}

// os-release values are shell-quoted: "..." with backslash escapes, '...' literally, or bare.
std::string unquote(std::string_view v) {
    // The size check keeps a lone quote character from counting as both the opening and the
    // closing one.
    if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') return std::string(v.substr(1, v.size() - 2));
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
        std::string out;
        for (std::size_t i = 1; i + 1 < v.size(); ++i) {
            // Drops the backslash and takes the next character as it is, so "a\"b" yields a"b. The
            // bound keeps the closing quote out of this: a backslash right before it is copied as
            // an ordinary character.
            if (v[i] == '\\' && i + 2 < v.size()) ++i;
            out += v[i];
        }
        return out;
    }
    return std::string(v);
}

}  // namespace

OsRelease parse_os_release(std::string_view text) {
    OsRelease out;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        // Only the first '=' splits the line, so a value may contain more of them. Each match
        // overwrites the field, which means the last line with a given key wins; other keys are
        // ignored.
        const auto eq = line.find('=');
        if (line.empty() || line.front() == '#' || eq == std::string_view::npos) continue;
        const std::string key = trim(line.substr(0, eq));
        const std::string value = unquote(trim(line.substr(eq + 1)));
        if (key == "PRETTY_NAME") out.pretty_name = value;
        else if (key == "NAME") out.name = value;
        else if (key == "ID") out.id = value;
        else if (key == "VERSION_ID") out.version_id = value;
    }
    return out;
}

std::optional<OsRelease> read_os_release(const SystemSources& sources) {
    // The fallback is read only when the first file cannot be, not when that file lacks some keys.
    auto text = read_file(sources.os_release);
    if (!text) text = read_file(sources.os_release_fallback);
    if (!text) return std::nullopt;
    return parse_os_release(lossy_utf8(*text));
}

std::string os_version_text(const OsRelease& os) {
    // PRETTY_NAME wins. Without it, NAME "Foo" and VERSION_ID "12" give "Foo 12", one of them
    // alone stands by itself, and with none the result is empty.
    if (!os.pretty_name.empty()) return os.pretty_name;
    if (os.name.empty()) return os.version_id;
    return os.version_id.empty() ? os.name : os.name + " " + os.version_id;
}

// Each fact has its own fallback, so one unreadable source does not cost the other two.
SystemTelemetryInfo get_system_telemetry(const SystemSources& sources) {
    SystemTelemetryInfo info;
    const auto os = read_os_release(sources);
    info.os_version = os ? trim(os_version_text(*os)) : std::string(kUnknownOs);

    const auto model = read_file(sources.product_name);
    info.device_model = model ? trim(lossy_utf8(*model)) : std::string(kUnknownModel);

    // A machine given in sources is used exactly as it stands, and uname is not called.
    if (sources.machine) {
        info.device_arch = *sources.machine;
    } else {
        struct utsname u {};
        info.device_arch = uname(&u) == 0 ? trim(lossy_utf8(u.machine)) : std::string(kUnknownArch);
    }
    return info;
}

// All three keys are written even when a value is empty, so a reader need not test for a missing
// one.
Json SystemTelemetryInfo::to_json() const {
    return Json{{"os_version", os_version}, {"device_model", device_model}, {"device_arch", device_arch}};
}

}  // namespace kelvara::host::telemetry
