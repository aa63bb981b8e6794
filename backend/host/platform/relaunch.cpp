// relaunch_app: starts the (updated) executable again and closes this app.
#include <glib.h>

#include <string>
#include <vector>

#include "platform/desktop_shell.h"
#include "platform/web_process_env.h"

namespace kelvara::host {

std::optional<std::string> WindowDesktop::relaunch(const std::string& executable) {
    std::vector<gchar*> argv;
    argv.push_back(const_cast<gchar*>(executable.c_str()));
    for (auto& a : shell_.arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    GError* error = nullptr;
    // Without what was set for this process's web view: the new one decides that for itself.
    gchar** env = outside_environment();
    const bool spawned = g_spawn_async(nullptr, argv.data(), env, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error);
    g_strfreev(env);
    if (!spawned) {
        std::string text = "Failed to relaunch: " + std::string(error ? error->message : "unknown error");
        g_clear_error(&error);
        return text;
    }
    // Closing the window ends this process the usual way (see run_app) once the reply is on its way.
    shell_.queue.post([this] {
        if (shell_.window) gtk_widget_destroy(shell_.window);
    });
    return std::nullopt;
}

}  // namespace kelvara::host
