// The desktop app's start-up sequence, step by step. Each step's details live in the file named beside it;
// a new facility (the native menu, crash reporting, updates) adds one step here.
#include "platform/shell.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "commands/commands.h"
#include "commands/task_pool.h"
#include "platform/desktop_shell.h"
#include "platform/gio_actions.h"
#include "platform/menu.h"
#include "platform/web_process_env.h"
#include "support/app_env.h"
#include "support/embedded_assets.h"
#include "support/page_script.h"
#include "telemetry/telemetry.h"
#include "updates/service.h"

namespace kelvara::host {

namespace {

enum class ContextResult { Ok, Failed, NoThread };

ContextResult run_with_big_stack(bool (*build)()) {
    struct Job {
        bool (*build)();
        bool ok = false;
    } job{build};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8u << 20);
    pthread_t thread;
    const int rc = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            auto* j = static_cast<Job*>(p);
            j->ok = j->build();
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) return ContextResult::NoThread;
    pthread_join(thread, nullptr);
    return job.ok ? ContextResult::Ok : ContextResult::Failed;
}

bool entry_document_is_sound() {
    const EmbeddedAsset* index = find_asset(ui_assets(), "index.html");
    return index != nullptr && decompress(*index).has_value();
}

}  // namespace

int run_app(const ShellOptions& options) {
    set_web_process_environment();  // web_process_env.cpp, before GTK starts its threads
    g_set_prgname("kelvara");
    g_set_application_name(std::string(kProductName).c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        std::cerr << "kelvara: running the application failed: cannot open the display\n";
        return 1;
    }

    // 1. Crash reporting goes here, before anything else.

    // 2. State containers and the command handler exist before the page can send anything.
    Shell shell;
    shell.arguments = options.arguments;
    AppMenuState menu_state;
    ScanResultState scan_state;
    PageEventSink events(shell);  // bridge.cpp
    GioTrash trash;
    WindowDesktop desktop(shell);  // file_choosers.cpp, relaunch.cpp
    CommandEnv env{scan_state, events, trash, &desktop, &menu_state};
    CommandRegistry registry;
    register_core_commands(registry);

    // 3. The static context (the command table above, the embedded entry document) is checked once on a
    //    short-lived thread with an 8 MiB stack.
    switch (run_with_big_stack(entry_document_is_sound)) {
        case ContextResult::NoThread:
            std::cerr << "kelvara: unable to create thread with 8MiB stack\n";
            return 1;
        case ContextResult::Failed:
            std::cerr << "kelvara: creating the generated application context failed\n";
            return 101;
        case ContextResult::Ok:
            break;
    }
    TaskPool pool;
    CommandHandler handler(registry, env, pool);
    shell.handler = &handler;

    // 4. The web context: the app's scheme, and WebDriver when asked for.
    WebKitWebContext* context = create_web_context();           // window.cpp
    register_app_scheme(context);                               // scheme.cpp
    if (options.automation) enable_automation(context, shell);  // automation.cpp

    // 5. The view with the command bridge, and the window around it.
    WebKitUserContentManager* content = create_bridge(shell);  // bridge.cpp
    create_view(shell, context, content, options.automation);  // window.cpp
    install_crash_recovery(shell);                             // crash_recovery.cpp
    follow_desktop_appearance(shell, content);                 // appearance.cpp
    create_window(shell);                                      // window.cpp

    // 6. The native menu above the view (menu.cpp); a focused text field keeps its editing keys.
    keep_field_keys_in_fields(GTK_WINDOW(shell.window), shell.view, content);
    g_object_unref(content);
    gtk_box_pack_start(GTK_BOX(shell.column), build_menu_bar(GTK_WINDOW(shell.window), menu_state, events), FALSE,
                       FALSE, 0);

    // 7. The update service and its commands (updates/), before the page loads and can ask for them.
    updates::UpdateService update_service(updates::default_update_config());
    env.updates = &update_service;
    register_update_commands(registry);

    webkit_web_view_load_uri(shell.view, (std::string(kAppOrigin) + "/index.html").c_str());
    gtk_widget_show_all(shell.window);
    gtk_widget_grab_focus(GTK_WIDGET(shell.view));

    gtk_main();

    // The window is gone: stop a running walk and leave without waiting for pool threads that may still be
    // blocked on the walk or on a folder picker that can no longer answer.
    cancel_scan();
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace kelvara::host

// The entry point the executable looks up after loading this module (see app_launcher.cpp).
extern "C" __attribute__((visibility("default"))) int kelvara_run_app(const kelvara::host::ShellOptions* options) {
    // First, before the window: the crash handler must read the breadcrumbs this module's commands record,
    // so it is installed from here rather than by the executable.
    const auto reporting = kelvara::host::telemetry::start_app_reporting();
    return kelvara::host::run_app(*options);
}
