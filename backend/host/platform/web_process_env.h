#pragma once
// JavaScriptCore's and malloc's options for the web process, which reads them from the environment it
// inherits from the app. The programs the app starts itself (files and addresses it opens, its relaunch) get the
// environment without what was set only for the web process.
#include <gio/gio.h>

namespace kelvara::host {

// Call first thing in the app, before any thread exists (setenv is not thread-safe) and before the web
// view. An option the user set in the environment is left as it is.
void set_web_process_environment();

// A launch context for opening something with another program; the caller unrefs it.
GAppLaunchContext* outside_launch_context();

// g_app_info_launch_default_for_uri with that context: how the app opens a file or an address.
bool launch_default_outside(const char* uri, GError** error);

// The environment for a program the app spawns itself; the caller frees it with g_strfreev.
gchar** outside_environment();

}  // namespace kelvara::host
