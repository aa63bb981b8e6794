// The web context, the web view and the one window that holds it.
#include <iostream>
#include <string>

#include "platform/desktop_shell.h"
#include "support/app_env.h"
#include "support/embedded_assets.h"
#include "support/page_script.h"

namespace kelvara::host {

namespace {

bool has_gpu_render_node() {
    GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
    if (dir == nullptr) return false;
    bool found = false;
    while (const char* name = g_dir_read_name(dir)) {
        if (g_str_has_prefix(name, "renderD")) {
            found = true;
            break;
        }
    }
    g_dir_close(dir);
    return found;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            // about:blank is where the crash page lives; it has no access to commands.
            if (uri != nullptr && (is_app_uri(uri) || std::string_view(uri) == "about:blank")) {
                webkit_policy_decision_use(decision);
            } else {
                std::cerr << "kelvara: refused navigation to " << (uri ? uri : "(none)") << "\n";
                webkit_policy_decision_ignore(decision);
            }
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        default:
            return FALSE;
    }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) { return TRUE; }

void on_view_close(WebKitWebView*, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    if (shell->window) gtk_widget_destroy(shell->window);
}

void set_window_icons() {
    GList* icons = nullptr;
    for (const auto& asset : icon_assets()) {
        if (asset.data == nullptr || asset.content_type != "image/png") continue;
        auto png = decompress(asset);
        if (!png) continue;
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        // NOLINTNEXTLINE(clang-analyzer-cplusplus.InnerPointer): png is not touched while the loader reads it
        if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr)) {
            if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader)) icons = g_list_append(icons, g_object_ref(pb));
        }
        g_object_unref(loader);
    }
    if (icons != nullptr) {
        gtk_window_set_default_icon_list(icons);
        g_list_free_full(icons, g_object_unref);
    }
}

std::string user_dir(const char* base) {
    gchar* dir = g_build_filename(base, "kelvara", nullptr);
    std::string out(dir);
    g_free(dir);
    return out;
}

}  // namespace

WebKitWebContext* create_web_context() {
    // localStorage and the rest of the page's data live in a folder of our own, not WebKit's default.
    const std::string data_dir = user_dir(g_get_user_data_dir());
    const std::string cache_dir = user_dir(g_get_user_cache_dir());
    WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    return context;
}

void create_view(Shell& shell, WebKitWebContext* context, WebKitUserContentManager* content, bool automation) {
    WebKitSettings* settings = webkit_settings_new();
#ifdef NDEBUG
    webkit_settings_set_enable_developer_extras(settings, FALSE);
#else
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // Without a GPU render node GL is emulated on the CPU, and compositing every frame that way cost the web
    // process nearly a core during a scan (3.5 CPU-s against 0.8 drawn directly), slowing the walk beside it.
    if (!has_gpu_render_node()) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        // Drawn on the CPU, every frame of a decorative loop costs a repaint of all beneath it: the page lets
        // such loops come to rest while nobody uses the window.
        add_document_start_script(content, "document.documentElement.dataset.rendering = 'software';");
    }
    if (const char* c = g_getenv("KELVARA_WEB_CONSOLE"); c && *c == '1') {
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    }

    shell.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, "settings", settings, "is-controlled-by-automation",
                                              automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_signal_connect(shell.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(shell.view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(shell.view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(shell.view, "close", G_CALLBACK(on_view_close), &shell);
}

void create_window(Shell& shell) {
    set_window_icons();
    shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(shell.window, std::string(kMainWindowLabel).c_str());
    gtk_window_set_title(GTK_WINDOW(shell.window), std::string(kProductName).c_str());
    gtk_window_set_default_size(GTK_WINDOW(shell.window), kWindowWidth, kWindowHeight);
    GdkGeometry hints{};
    hints.min_width = kWindowWidth;
    hints.min_height = kWindowHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(shell.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_widget_set_size_request(GTK_WIDGET(shell.view), kWindowWidth, kWindowHeight);
    // Bars (the menu) go above the view, so the page keeps the full minimum size below them.
    shell.column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_end(GTK_BOX(shell.column), GTK_WIDGET(shell.view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(shell.window), shell.column);
    g_signal_connect(shell.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         static_cast<Shell*>(data)->view = nullptr;
                         gtk_main_quit();
                     }),
                     &shell);
}

}  // namespace kelvara::host
