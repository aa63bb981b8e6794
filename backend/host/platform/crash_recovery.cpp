// The web process that shows the page can die (a crash, the out-of-memory killer). The page is reloaded a
// few times; when it keeps dying, the view shows a plain error page instead of looping.
#include <chrono>
#include <iostream>

#include "platform/desktop_shell.h"
#include "support/page_script.h"
#include "support/reload_budget.h"

namespace kelvara::host {

namespace {

using namespace std::chrono_literals;

// Static text only: no script, so a crash loop cannot start again from here, and no access to commands.
constexpr const char* kCrashPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Kelvara</title>
<style>body{font:15px system-ui,sans-serif;margin:0;display:flex;align-items:center;justify-content:center;
height:100vh;background:#16181d;color:#e8eaf0}main{max-width:32em;text-align:center}h1{font-size:20px}</style>
</head><body><main><h1>Kelvara cannot show its window</h1>
<p>The part of the app that draws the window stopped several times in a row. Close Kelvara and open it
again; your files were not changed.</p></main></body></html>)HTML";

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* budget = static_cast<ReloadBudget*>(data);
    if (budget->allow_reload(ReloadBudget::Clock::now())) {
        std::cerr << "kelvara: the web process ended (reason " << static_cast<int>(reason) << "); reloading\n";
        webkit_web_view_reload(view);
        return;
    }
    std::cerr << "kelvara: the web process keeps ending (reason " << static_cast<int>(reason)
              << "); showing the error page\n";
    // A base outside the app's origin: the bridge answers no commands from this page.
    webkit_web_view_load_html(view, kCrashPage, "about:blank");
}

}  // namespace

void install_crash_recovery(Shell& shell) {
    // Lives as long as the view: the app ends with the window.
    static ReloadBudget budget(3, 60s);
    g_signal_connect(shell.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &budget);
}

}  // namespace kelvara::host
