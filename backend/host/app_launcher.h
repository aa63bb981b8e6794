#pragma once
// Starts the desktop app. GTK and WebKitGTK live in a module beside the executable that only this mode
// loads, so `kelvara scan` and `kelvara bridge --stdio` start without them.
#include "platform/shell.h"

namespace kelvara::host {

inline constexpr const char* kAppModuleFile = "kelvara-app.so";
inline constexpr const char* kAppModuleEntry = "kelvara_run_app";

// Loads the module and runs the app until its window closes; returns the process exit status.
int launch_app(const ShellOptions& options);

}  // namespace kelvara::host
