#pragma once
// The desktop application: one GTK window with the WebKitGTK view that shows the embedded UI.

namespace kelvara::host {

struct ShellOptions {
    bool automation = false;  // let WebKitWebDriver control the view (`kelvara --automation`)
};

// Runs the app until its window closes; returns the process exit status.
int run_app(const ShellOptions& options);

}  // namespace kelvara::host
