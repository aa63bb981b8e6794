#pragma once
// The desktop application: one GTK window with the WebKitGTK view that shows the embedded UI.

#include <string>
#include <vector>

namespace kelvara::host {

struct ShellOptions {
    bool automation = false;             // let WebKitWebDriver control the view (`kelvara --automation`)
    std::vector<std::string> arguments;  // given again to the new process when the app relaunches
};

// Runs the app until its window closes; returns the process exit status.
int run_app(const ShellOptions& options);

}  // namespace kelvara::host
