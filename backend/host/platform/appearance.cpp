// The page follows the desktop's text size and high contrast, at start and while the app runs.
//
// WebKitGTK itself multiplies the view's zoom by the desktop's text scale (gtk-xft-dpi, raised by "Large
// Text"; GDK_DPI_SCALE for one process), so the zoom level is left at 1: setting it to the scale as well
// drew a page at 1.5 two and a quarter times as large. What is ours is the kind of zoom: text-only. When
// the scale changes while the app runs, WebKitGTK 2.50 zooms the whole page whatever that setting says,
// so the zoom is then made text-only again. WebKitGTK 2.50 answers prefers-contrast: more under a HighContrast GTK
// theme and never prefers-reduced-transparency; GNOME's own high-contrast key is read here as well, and a high-contrast
// desktop, by either sign, is written on the page as data-contrast="more" (see ui/views/glass.ts).
#include <string>

#include "platform/desktop_shell.h"
#include "support/desktop_look.h"

namespace kelvara::host {

namespace {

struct Appearance {
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    GtkSettings* gtk = nullptr;
    GSettings* a11y = nullptr;         // org.gnome.desktop.a11y.interface, when installed
    WebKitUserScript* mark = nullptr;  // the contrast mark, run again by every load (crash recovery reloads)
    bool high_contrast = false;
    bool marked = false;
};

bool desktop_wants_high_contrast(const Appearance& a) {
    // GTK_THEME overrides the theme for this process without changing gtk-theme-name.
    if (const char* forced = g_getenv("GTK_THEME"); forced != nullptr && *forced != '\0') {
        if (is_high_contrast_theme(forced)) return true;
    } else {
        gchar* theme = nullptr;
        g_object_get(a.gtk, "gtk-theme-name", &theme, nullptr);
        const bool high = theme != nullptr && is_high_contrast_theme(theme);
        g_free(theme);
        if (high) return true;
    }
    return a.a11y != nullptr && g_settings_get_boolean(a.a11y, "high-contrast");
}

void apply_contrast(Appearance& a) {
    const bool high = desktop_wants_high_contrast(a);
    if (a.marked && high == a.high_contrast) return;
    a.high_contrast = high;
    const std::string script = contrast_mark_script(high);
    if (a.mark != nullptr) webkit_user_content_manager_remove_script(a.content, a.mark);
    a.mark = add_document_start_script(a.content, script.c_str());
    // The page already shown gets it now; a page still loading gets it from the user script.
    if (a.marked)
        webkit_web_view_evaluate_javascript(a.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    a.marked = true;
}

// Switching to whole-page zoom folds the text zoom into the page's and clears it; setting the level there
// applies the new scale to the page; switching back moves the page's zoom to the text.
gboolean make_zoom_text_only(gpointer data) {
    auto* view = static_cast<WebKitWebView*>(data);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_zoom_text_only(settings, FALSE);
    webkit_web_view_set_zoom_level(view, 1.0);
    webkit_settings_set_zoom_text_only(settings, TRUE);
    return G_SOURCE_REMOVE;
}

GSettings* gnome_a11y_settings() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr) return nullptr;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.a11y.interface", TRUE);
    if (schema == nullptr) return nullptr;
    GSettings* settings = nullptr;
    if (g_settings_schema_has_key(schema, "high-contrast")) settings = g_settings_new_full(schema, nullptr, nullptr);
    g_settings_schema_unref(schema);
    return settings;
}

}  // namespace

void follow_desktop_appearance(Shell& shell, WebKitUserContentManager* content) {
    // Lives as long as the process: the window is its only user.
    auto* a = new Appearance;  // NOLINT(cppcoreguidelines-owning-memory)
    a->view = shell.view;
    a->content = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content));
    a->gtk = gtk_settings_get_default();
    a->a11y = gnome_a11y_settings();

    // Text-only zoom. The whole page zoomed by 1.5 lays out in 680 x 480 CSS pixels at the window's minimum
    // size, far below what the layout is made for: toolbar buttons slid under the sidebar and the columns
    // were cut off. Zooming the text keeps the layout's size; labels wrap instead.
    webkit_settings_set_zoom_text_only(webkit_web_view_get_settings(a->view), TRUE);
    apply_contrast(*a);

    // After WebKitGTK's own handler has applied the new scale.
    g_signal_connect_after(a->gtk, "notify::gtk-xft-dpi", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                               g_idle_add(make_zoom_text_only, static_cast<Appearance*>(data)->view);
                           }),
                           a);
    g_signal_connect(
        a->gtk, "notify::gtk-theme-name",
        G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) { apply_contrast(*static_cast<Appearance*>(data)); }), a);
    if (a->a11y != nullptr) {
        g_signal_connect(
            a->a11y, "changed::high-contrast",
            G_CALLBACK(+[](GSettings*, gchar*, gpointer data) { apply_contrast(*static_cast<Appearance*>(data)); }), a);
    }
}

}  // namespace kelvara::host
