// The saved-scan commands: open, export and compare saved scans, the kept history, and the file chooser
// for them.
#include "commands/saved_scans.h"

#include "commands/commands.h"
#include "commands/file_actions.h"
#include "scan/saved_scans.h"
#include "support/heap_trim.h"
#include "version.h"

namespace kelvara::host {

void register_saved_scan_commands(CommandRegistry& r) {
    using A = ArgType;
    constexpr auto Pool = Mode::TaskPool;

    r.add({"open_scan", Pool, {{"path", A::Text}}, [](const Args& a, CommandEnv& env) {
               auto result = open_saved_scan(env.scan, a.text("path"));
               return_freed_memory();
               return result;
           }});
    r.add({"export_scan", Pool, {{"path", A::Text}}, [](const Args& a, CommandEnv& env) {
               return export_shown_scan(env.scan, a.text("path"), std::string(kVersion));
           }});
    r.add({"select_scan_file",
           Pool,
           {{"mode", A::Text}, {"defaultName", A::OptionalText}},
           [](const Args& a, CommandEnv& env) -> CommandResult {
               const std::string mode = a.text("mode");
               if (mode != "open" && mode != "save")
                   return CommandResult::failure(ErrorCode::BadArguments,
                                                 "Invalid arguments for command select_scan_file: key mode must be "
                                                 "\"open\" or \"save\"");
               if (env.desktop == nullptr)
                   return CommandResult::failure(ErrorCode::Unavailable, needs_window_error("select_scan_file"));
               auto chosen = env.desktop->select_scan_file(mode == "save", a.optional_text("defaultName"));
               if (!chosen) return CommandResult::failure(chosen);
               return chosen.value() ? Json(*chosen.value()) : Json(nullptr);
           }});
    r.add({"get_scan_history", Pool, {{"path", A::Text}}, [](const Args& a, CommandEnv&) -> CommandResult {
               return scan_history_json(ScanHistory::from_environment(), a.text("path"));
           }});
    r.add({"clear_scan_history", Pool, {}, [](const Args&, CommandEnv&) -> CommandResult {
               wait_for_kept_scans();
               ScanHistory::from_environment().clear();
               return Json(nullptr);
           }});
    r.add({"compare_scan", Pool, {{"old", A::OptionalText}}, [](const Args& a, CommandEnv& env) {
               return compare_shown_scan(env.scan, a.optional_text("old"), ScanHistory::from_environment());
           }});
    r.add({"get_compare_children", Pool, {{"path", A::Text}}, [](const Args& a, CommandEnv& env) {
               return compare_children(env.scan, a.text("path"));
           }});
    r.add({"get_compare_entry", Pool, {{"path", A::Text}}, [](const Args& a, CommandEnv& env) {
               return compare_entry(env.scan, a.text("path"));
           }});
    // Whether each path names something here (lstat: a link is not followed). A path sent with its bytes
    // is looked for by them; one sent as text that reads as several entries of the tree is not known to exist.
    r.add({"paths_exist", Pool, kItemsArgs, [](const Args& a, CommandEnv& env) -> CommandResult {
               auto items = item_paths("paths_exist", a);
               if (!items) return CommandResult::failure(items);
               Json out = Json::array();
               for (const auto& item : items.value())
                   out.push_back(resolve_item(env.scan, item).state == RawPath::Found);
               return out;
           }});
}

CommandResult run_start_scan(const Args& a, CommandEnv& env) {
    auto exclusions = Exclusions::compile(a.optional_text_list("exclude"));
    if (!exclusions) return CommandResult::failure(exclusions);
    ScanOptions options;
    options.one_file_system = a.optional_boolean("oneFileSystem");
    options.exclusions = std::move(exclusions.value());
    // Absent or null, the scan is kept: the history is on unless the settings turn it off.
    const Json& keep = a.raw().contains("keepHistory") ? a.raw()["keepHistory"] : Json(nullptr);
    auto result = start_kept_scan(env.scan, env.events, a.text("path"), std::move(options), ScanStop(a.arrival()),
                                  ScanHistory::from_environment(), keep.is_boolean() ? keep.get<bool>() : true,
                                  std::string(kVersion));
    // The tree this scan replaced is gone now.
    return_freed_memory();
    return result;
}

}  // namespace kelvara::host
