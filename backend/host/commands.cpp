/*
 * Fills the command table that CommandHandler looks names up in. Each entry couples a name and its
 * argument types with a small lambda that unpacks the arguments, calls the function doing the work
 * and turns the outcome into a CommandResult. The lambdas capture nothing: shared state reaches
 * them through CommandEnv at call time, so registering runs no command. The mode picks the thread,
 * with MainThread entries answering before handle returns and TaskPool entries later on a pool
 * thread.
 */
#include "commands.h"

#include <iostream>

#include "app_env.h"
#include "platform/gio_actions.h"
#include "platform/url_opener.h"
#include "scan/classify.h"
#include "scan/disk_space.h"
#include "scan/duplicates.h"
#include "telemetry/telemetry.h"

namespace kelvara::host {

// The caller passes its own name, so the text at each call site has to be kept equal to the
// registered one. The view is copied into a string because a string literal and a string_view
// cannot be joined with +.
std::string needs_window_error(std::string_view command) {
    return "Command " + std::string(command) + " needs the application window and is not available here";
}

// The argument keys appear twice, in the entry's list and in its lambda, and both must agree:
// check_args vouches only for listed keys, and reading a required one that is absent throws.
void register_core_commands(CommandRegistry& r) {
    using A = ArgType;
    constexpr auto Main = Mode::MainThread;
    constexpr auto Pool = Mode::TaskPool;

    // Scan session.
    r.add({"start_scan", Pool, {{"path", A::Text}},
           [](const Args& a, CommandEnv& env) { return start_scan(env.scan, env.events, a.text("path")); }});
    // JSON null is the success answer of commands that have nothing to return; a failure travels
    // separately, as the error side of CommandResult.
    r.add({"cancel_scan", Pool, {}, [](const Args&, CommandEnv&) -> CommandResult {
               cancel_scan();
               return Json(nullptr);
           }});
    r.add({"clear_scan_state", Pool, {}, [](const Args&, CommandEnv& env) -> CommandResult {
               clear_scan_state(env.scan);
               return Json(nullptr);
           }});
    r.add({"get_directory_children", Pool, {{"path", A::Text}},
           [](const Args& a, CommandEnv& env) { return get_directory_children(env.scan, a.text("path")); }});
    // A null "path" and an absent one both reach the search as nullopt, so callers may leave the
    // key out.
    r.add({"get_duplicate_files", Pool, {{"path", A::OptionalText}}, [](const Args& a, CommandEnv& env) -> CommandResult {
               return get_duplicate_files(env.scan, a.optional_text("path"), std::cerr);
           }});
    // Lets the duplicate screen give up a search it no longer shows, so no thread keeps reading its files.
    r.add({"cancel_duplicate_files", Pool, {}, [](const Args&, CommandEnv&) -> CommandResult {
               cancel_duplicate_files();
               return Json(nullptr);
           }});
    r.add({"get_disk_space", Pool, {{"path", A::Text}}, [](const Args& a, CommandEnv&) -> CommandResult {
               auto ds = get_disk_space(a.text("path"));
               if (!ds) return CommandResult::failure(ds.error());
               return ds.value().to_json();
           }});
    r.add({"get_extension_kind", Main, {{"ext", A::Text}}, [](const Args& a, CommandEnv&) -> CommandResult {
               return Json(get_extension_kind(a.text("ext")));
           }});

    // File actions.
    r.add({"trash_items", Pool, {{"paths", A::TextList}}, [](const Args& a, CommandEnv& env) {
               return trash_items(env.scan, env.trash, a.text_list("paths"), is_sandboxed(), std::cerr);
           }});
    r.add({"open_item", Pool, {{"path", A::Text}},
           [](const Args& a, CommandEnv&) { return open_item(a.text("path")); }});
    // Despite the similar names, this one takes a list and reveals the items, while
    // quicklook_preview takes a single path and previews it.
    r.add({"quicklook_item", Pool, {{"paths", A::TextList}},
           [](const Args& a, CommandEnv&) { return reveal_items(a.text_list("paths")); }});
    r.add({"quicklook_preview", Main, {{"path", A::Text}},
           [](const Args& a, CommandEnv&) { return preview_item(a.text("path")); }});
    // Has to stay a task-pool command: the picker is shown on the main thread while the calling
    // thread blocks until the user is done, so running this on the main thread would make it wait
    // for itself.
    r.add({"select_directory", Pool, {{"defaultPath", A::OptionalText}},
           [](const Args& a, CommandEnv& env) -> CommandResult {
               if (env.desktop == nullptr) return CommandResult::failure(needs_window_error("select_directory"));
               auto chosen = env.desktop->select_directory(a.optional_text("defaultPath"));
               if (!chosen) return CommandResult::failure(chosen.error());
               // Two layers are unpacked: the error was handled above, and here an empty optional
               // means the user cancelled. Choosing /data answers "/data", cancelling answers
               // null, and neither is a failure.
               return chosen.value() ? Json(*chosen.value()) : Json(nullptr);
           }});
    r.add({"get_home_dir", Main, {}, [](const Args&, CommandEnv&) { return get_home_dir(); }});
    r.add({"check_directory_read_permission", Main, {{"path", A::Text}},
           [](const Args& a, CommandEnv&) -> CommandResult {
               return Json(check_directory_read_permission(a.text("path"), is_sandboxed()));
           }});

    // Environment.
    r.add({"check_app_sandboxed", Main, {},
           [](const Args&, CommandEnv&) -> CommandResult { return Json(is_sandboxed()); }});
    r.add({"get_sentry_environment", Main, {},
           [](const Args&, CommandEnv&) -> CommandResult { return Json(get_sentry_environment()); }});
    r.add({"get_system_telemetry", Main, {},
           [](const Args&, CommandEnv&) -> CommandResult { return telemetry::get_system_telemetry().to_json(); }});
    // Success whatever happens: an address that cannot be opened is not the caller's problem.
    r.add({"open_url", Main, {{"url", A::Text}}, [](const Args& a, CommandEnv&) -> CommandResult {
               open_url(a.text("url"));
               return Json(nullptr);
           }});

    // Menu.
    r.add({"update_menu_state", Main, {{"hasSelection", A::Boolean}, {"hasSingleSelection", A::Boolean}},
           [](const Args& a, CommandEnv& env) -> CommandResult {
               // Without a menu the call still succeeds, so the UI can report its selection the
               // same way in every host.
               if (env.menu != nullptr) env.menu->update(a.boolean("hasSelection"), a.boolean("hasSingleSelection"));
               return Json(nullptr);
           }});
}

}  // namespace kelvara::host
