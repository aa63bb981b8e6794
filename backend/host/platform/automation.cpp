// `kelvara --automation`: WebKitWebDriver sessions drive the app's one view instead of opening their own.
#include <string>

#include "platform/desktop_shell.h"
#include "support/app_env.h"

namespace kelvara::host {

namespace {

// Hands the session the view already on screen. It is read from the shell at each request, so it
// need not exist yet when automation is enabled.
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<Shell*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(kProductName).c_str());
    webkit_application_info_set_version(info, kVersionMajor, kVersionMinor, kVersionMicro);
    webkit_automation_session_set_application_info(session, info);
    // The session holds its own reference to the info, so the one from creation is dropped here.
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
}

}  // namespace

// The signal keeps a bare pointer to `shell`, which must therefore outlive the context's and the
// sessions' signals.
void enable_automation(WebKitWebContext* context, Shell& shell) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &shell);
}

}  // namespace kelvara::host
