#include "commands/commands.h"

#include "commands/saved_scans.h"

#include <iostream>

#include "platform/gio_actions.h"
#include "platform/url_opener.h"
#include "scan/classify.h"
#include "scan/disk_space.h"
#include "scan/duplicates.h"
#include "support/app_env.h"
#include "support/heap_trim.h"
#include "telemetry/telemetry.h"
#include "updates/install.h"
#include "updates/service.h"

namespace kelvara::host {

std::string needs_window_error(std::string_view command) {
    return "Command " + std::string(command) + " needs the application window and is not available here";
}

namespace {
// What an action hands to the system: the item found on disk, else what it was sent as (so the action
// answers as it does for any path that names nothing).
std::string on_disk(const RawPath& found, const ItemPath& item) {
    if (found.state == RawPath::Found) return found.raw;
    return item.bytes ? *item.bytes : item.text;
}
}  // namespace

void register_core_commands(CommandRegistry& r) {
    using A = ArgType;
    constexpr auto Main = Mode::MainThread;
    constexpr auto Pool = Mode::TaskPool;

    // Scan session.
    // "oneFileSystem" and "exclude" come from the app's settings; absent, the scan is a plain one.
    // A scan and a cancel take their place in line as they arrive, so a cancel sent right after a scan stops
    // it even when it reaches a thread first, and never stops a scan sent after it.
    r.add({"start_scan",
           Pool,
           {{"path", A::Text},
            {"oneFileSystem", A::OptionalBoolean},
            {"exclude", A::OptionalTextList},
            {"keepHistory", A::OptionalBoolean}},
           run_start_scan,
           ask_for_scan});
    r.add({"cancel_scan",
           Pool,
           {},
           [](const Args& a, CommandEnv&) -> CommandResult {
               cancel_scans_asked_until(a.arrival());
               return Json(nullptr);
           },
           scans_asked});
    r.add({"clear_scan_state", Pool, {}, [](const Args&, CommandEnv& env) -> CommandResult {
               clear_scan_state(env.scan);
               return Json(nullptr);
           }});
    r.add({"get_directory_children", Pool, kItemArgs, [](const Args& a, CommandEnv& env) -> CommandResult {
               auto item = item_path("get_directory_children", a);
               if (!item) return CommandResult::failure(item);
               return get_directory_children(env.scan, item.value().text, item.value().bytes);
           }});
    r.add(
        {"get_duplicate_files", Pool, {{"path", A::OptionalText}}, [](const Args& a, CommandEnv& env) -> CommandResult {
             auto groups = get_duplicate_files(env.scan, a.optional_text("path"), std::cerr);
             return_freed_memory();
             return groups;
         }});
    // Lets the duplicate screen give up a search it no longer shows, so no thread keeps reading its files.
    r.add({"cancel_duplicate_files", Pool, {}, [](const Args&, CommandEnv&) -> CommandResult {
               cancel_duplicate_files();
               return Json(nullptr);
           }});
    r.add({"get_disk_space", Pool, {{"path", A::Text}}, [](const Args& a, CommandEnv&) -> CommandResult {
               auto ds = get_disk_space(a.text("path"));
               if (!ds) return CommandResult::failure(ds);
               return ds.value().to_json();
           }});
    r.add({"get_extension_kind", Main, {{"ext", A::Text}}, [](const Args& a, CommandEnv&) -> CommandResult {
               return Json(get_extension_kind(a.text("ext")));
           }});

    // File actions. Each item is a text path, and for a path that is not UTF-8 the bytes beside it
    // ("pathBytes", or "pathsBytes" with null for the plain ones), which name it exactly.
    r.add({"trash_items", Pool, kItemsArgs, [](const Args& a, CommandEnv& env) -> CommandResult {
               auto items = item_paths("trash_items", a);
               if (!items) return CommandResult::failure(items);
               return trash_items(env.scan, env.trash, items.value(), is_sandboxed(), std::cerr);
           }});
    r.add({"open_item", Pool, kItemArgs, [](const Args& a, CommandEnv& env) -> CommandResult {
               auto item = item_path("open_item", a);
               if (!item) return CommandResult::failure(item);
               return open_item(on_disk(resolve_item(env.scan, item.value()), item.value()));
           }});
    r.add({"quicklook_item", Pool, kItemsArgs, [](const Args& a, CommandEnv& env) -> CommandResult {
               auto items = item_paths("quicklook_item", a);
               if (!items) return CommandResult::failure(items);
               std::vector<std::string> paths;
               for (const auto& item : items.value()) paths.push_back(on_disk(resolve_item(env.scan, item), item));
               return reveal_items(paths);
           }});
    // On the main thread: it never waits for the tree while a Trash request holds it.
    r.add({"quicklook_preview", Main, kItemArgs, [](const Args& a, CommandEnv& env) -> CommandResult {
               auto item = item_path("quicklook_preview", a);
               if (!item) return CommandResult::failure(item);
               return preview_item(on_disk(resolve_item(env.scan, item.value(), false), item.value()));
           }});
    r.add({"select_directory",
           Pool,
           {{"defaultPath", A::OptionalText}},
           [](const Args& a, CommandEnv& env) -> CommandResult {
               if (env.desktop == nullptr)
                   return CommandResult::failure(ErrorCode::Unavailable, needs_window_error("select_directory"));
               auto chosen = env.desktop->select_directory(a.optional_text("defaultPath"));
               if (!chosen) return CommandResult::failure(chosen);
               return chosen.value() ? Json(*chosen.value()) : Json(nullptr);
           }});
    r.add({"get_home_dir", Main, {}, [](const Args&, CommandEnv&) { return get_home_dir(); }});
    r.add(
        {"check_directory_read_permission", Main, {{"path", A::Text}}, [](const Args& a, CommandEnv&) -> CommandResult {
             return Json(check_directory_read_permission(a.text("path"), is_sandboxed()));
         }});

    // Environment.
    r.add({"check_app_sandboxed", Main, {}, [](const Args&, CommandEnv&) -> CommandResult {
               return Json(is_sandboxed());
           }});
    r.add({"get_sentry_environment", Main, {}, [](const Args&, CommandEnv&) -> CommandResult {
               return Json(get_sentry_environment());
           }});
    r.add({"get_system_telemetry", Main, {}, [](const Args&, CommandEnv&) -> CommandResult {
               return telemetry::get_system_telemetry().to_json();
           }});
    // Success whatever happens: an address that cannot be opened is not the caller's problem.
    r.add({"open_url", Main, {{"url", A::Text}}, [](const Args& a, CommandEnv&) -> CommandResult {
               open_url(a.text("url"));
               return Json(nullptr);
           }});

    // Menu.
    // `enabled` (optional) gives each item's state by id; entries that are not booleans are ignored.
    r.add({"update_menu_state",
           Main,
           {{"hasSelection", A::Boolean}, {"hasSingleSelection", A::Boolean}, {"enabled", A::OptionalObject}},
           [](const Args& a, CommandEnv& env) -> CommandResult {
               std::map<std::string, bool, std::less<>> enabled;
               const Json given = a.optional_object("enabled");
               for (const auto& [id, on] : given.items()) {
                   if (on.is_boolean()) enabled[id] = on.get<bool>();
               }
               if (env.menu != nullptr)
                   env.menu->update(a.boolean("hasSelection"), a.boolean("hasSingleSelection"), enabled);
               return Json(nullptr);
           }});

    register_saved_scan_commands(r);
}

namespace {
constexpr std::string_view kChannelPrefix = "update-download-";

std::string no_updater_error(std::string_view command) {
    return "Command " + std::string(command) + " is not available: updates are not enabled here";
}

Expected<updates::Headers> request_headers(const Json& object) {
    updates::Headers out;
    for (const auto& [name, value] : object.items()) {
        if (!value.is_string())
            return Expected<updates::Headers>::failure(ErrorCode::BadArguments,
                                                       "Update request header " + name + " must be a string");
        out[name] = value.get<std::string>();
    }
    return out;
}
}  // namespace

bool is_update_channel_name(std::string_view name) {
    if (!name.starts_with(kChannelPrefix) || name.size() == kChannelPrefix.size() || name.size() > 96) return false;
    for (char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    return true;
}

void register_update_commands(CommandRegistry& r) {
    using A = ArgType;
    constexpr auto Main = Mode::MainThread;
    constexpr auto Pool = Mode::TaskPool;

    r.add({"check_for_update",
           Pool,
           {{"headers", A::OptionalObject}},
           [](const Args& a, CommandEnv& env) -> CommandResult {
               if (env.updates == nullptr)
                   return CommandResult::failure(ErrorCode::Unavailable, no_updater_error("check_for_update"));
               auto headers = request_headers(a.optional_object("headers"));
               if (!headers) return CommandResult::failure(headers);
               return env.updates->check(headers.value());
           }});
    // A package manager's copy (a distribution package, a Flatpak, a snap) gets its updates from there, so
    // the UI neither offers nor runs a check of its own; without an updater nothing manages it either.
    r.add({"check_package_managed", Main, {}, [](const Args&, CommandEnv& env) -> CommandResult {
               return Json(env.updates != nullptr && env.updates->config().managed);
           }});
    r.add({"download_and_install_update",
           Pool,
           {{"rid", A::Unsigned}, {"channel", A::Text}},
           [](const Args& a, CommandEnv& env) -> CommandResult {
               if (env.updates == nullptr)
                   return CommandResult::failure(ErrorCode::Unavailable,
                                                 no_updater_error("download_and_install_update"));
               const std::string channel = a.text("channel");
               if (!is_update_channel_name(channel)) {
                   return CommandResult::failure(ErrorCode::BadArguments, "Invalid progress channel " + channel);
               }
               auto err = env.updates->download_and_install(a.unsigned_number("rid"), {},
                                                            [&](const Json& e) { env.events.emit(channel, e); });
               if (err) return CommandResult::failure(ErrorCode::UpdateFailed, *err);
               return Json(nullptr);
           }});
    r.add({"relaunch_app", Main, {}, [](const Args&, CommandEnv& env) -> CommandResult {
               if (env.desktop == nullptr)
                   return CommandResult::failure(ErrorCode::Unavailable, needs_window_error("relaunch_app"));
               // An updated installation starts its new version; any other copy starts itself again.
               std::string exe = "/proc/self/exe";
               if (env.updates != nullptr && env.updates->config().install_root) {
                   exe = updates::current_executable(*env.updates->config().install_root).string();
               }
               if (auto err = env.desktop->relaunch(exe))
                   return CommandResult::failure(ErrorCode::RelaunchFailed, *err);
               return Json(nullptr);
           }});
}

}  // namespace kelvara::host
