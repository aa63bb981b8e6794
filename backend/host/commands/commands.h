#pragma once
// The commands of the UI-to-back-end interface and the state they share. Later features add their own
// commands to the same registry (see register_core_commands).
#include "commands/command_handler.h"
#include "commands/file_actions.h"
#include "menu/menu_state.h"
#include "scan/session.h"

namespace kelvara::updates {
class UpdateService;
}

namespace kelvara::host {

// Shared by every command for the whole run; created before any call can arrive.
struct CommandEnv {
    ScanResultState& scan;
    EventSink& events;
    TrashService& trash;
    Desktop* desktop;                           // null in the headless bridge
    AppMenuState* menu = nullptr;               // null where there is no menu to follow the selection
    updates::UpdateService* updates = nullptr;  // registered by the app's start-up hook; null elsewhere
};

std::string needs_window_error(std::string_view command);

// start_scan, cancel_scan, clear_scan_state, get_directory_children, get_duplicate_files,
// cancel_duplicate_files, get_disk_space, get_extension_kind,
// trash_items, open_item, quicklook_item, quicklook_preview, select_directory, get_home_dir,
// check_directory_read_permission, check_app_sandboxed, get_sentry_environment, get_system_telemetry, open_url,
// update_menu_state, and the saved-scan commands (saved_scans.h).
void register_core_commands(CommandRegistry& registry);

// check_for_update, download_and_install_update (progress on the caller's channel), relaunch_app.
void register_update_commands(CommandRegistry& registry);

// Download progress goes to an event name of the caller's choosing; only names of this form are accepted,
// so a channel can never pose as an application event.
bool is_update_channel_name(std::string_view name);

}  // namespace kelvara::host
