#pragma once
// The executable itself is the command-line scanner and nothing more. The app's command surface (with the
// crash reporter and its network stack) and the window (GTK and WebKitGTK) live in modules beside it that
// only their modes load, so `kelvara scan` starts without either.
#include "platform/shell.h"

namespace kelvara::host {

inline constexpr const char* kAppModuleFile = "kelvara-app.so";
inline constexpr const char* kAppModuleEntry = "kelvara_run_app";
inline constexpr const char* kBridgeModuleFile = "kelvara-host.so";
inline constexpr const char* kBridgeModuleEntry = "kelvara_run_bridge";

// Loads the app module and runs the app until its window closes; returns the process exit status.
int launch_app(const ShellOptions& options);
// Loads the host module and serves the command surface on stdin/stdout until stdin ends.
int launch_bridge();

}  // namespace kelvara::host
