#pragma once
// The saved-scan commands (open_scan, export_scan, select_scan_file, get_scan_history, clear_scan_history,
// compare_scan, get_compare_children, get_compare_entry, paths_exist) and start_scan's run, which keeps
// the scan's full export. The history folder comes from the environment (XDG_DATA_HOME) at each call.
#include "commands/command_handler.h"

namespace kelvara::host {

void register_saved_scan_commands(CommandRegistry& registry);

// start_scan {"path", "oneFileSystem"?, "exclude"?, "keepHistory"? (absent or null: true)}.
CommandResult run_start_scan(const Args& a, CommandEnv& env);

}  // namespace kelvara::host
