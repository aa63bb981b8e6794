// select_directory and select_scan_file: the native choosers, shown on the main thread while a pool thread
// waits for the answer.
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <string>

#include "platform/desktop_shell.h"
#include "support/app_env.h"

namespace kelvara::host {

namespace {

using ChooserResult = Expected<std::optional<std::string>>;

struct ChooserState {
    std::promise<ChooserResult> result;
};

// GTK keeps, beside each symbolic icon it has drawn, a recoloured copy for every colour it was drawn in, and
// drops them only with the icon's entry in the theme's cache of recent lookups, which a chooser's few icons
// never leave: every chooser added copies (some 9 KiB a pick, for as long as the app ran). Setting the
// theme's search path to itself empties that cache; the next lookup reads the theme again.
gboolean drop_recoloured_icons(gpointer) {
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    gchar** path = nullptr;
    gint n = 0;
    gtk_icon_theme_get_search_path(theme, &path, &n);
    gtk_icon_theme_set_search_path(theme, const_cast<const gchar**>(path), n);
    g_strfreev(path);
    return G_SOURCE_REMOVE;
}

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<ChooserState> state(static_cast<ChooserState*>(data));
    ChooserResult chosen = std::optional<std::string>{};
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            chosen = std::optional<std::string>(lossy_utf8(name));
            g_free(name);
        } else {
            // A network place or another location we cannot open: say so rather than pretend the user
            // cancelled.
            gchar* uri = gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog));
            chosen = ChooserResult::failure(ErrorCode::NoLocalPath,
                                            no_local_path_error(uri ? lossy_utf8(uri) : std::string()));
            g_free(uri);
        }
    }
    state->result.set_value(std::move(chosen));
    g_object_unref(dialog);
    // Once the dialog's widgets are gone, so nothing looks its icons up again straight away.
    g_idle_add(drop_recoloured_icons, nullptr);
}

// Builds the chooser with `make` on the main thread, shows it modal and local-only, and waits for it.
ChooserResult run_chooser(Shell& shell, std::function<GtkFileChooserNative*()> make) {
    auto* state = new ChooserState;
    auto future = state->result.get_future();
    shell.queue.post([state, make = std::move(make)] {
        GtkFileChooserNative* dialog = make();
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
        g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), state);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    });
    return future.get();
}

void add_filter(GtkFileChooser* chooser, const char* title, std::initializer_list<const char*> patterns) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, title);
    for (const char* p : patterns) gtk_file_filter_add_pattern(filter, p);
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
}

}  // namespace

ChooserResult WindowDesktop::select_directory(const std::optional<std::string>& start_folder) {
    return run_chooser(shell_, [this, start_folder] {
        GtkFileChooserNative* dialog =
            gtk_file_chooser_native_new("Select Folder to Scan", GTK_WINDOW(shell_.window),
                                        GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
        // Opening in a real folder (not "Recent") is what makes a typed path work.
        const std::string folder = start_folder ? *start_folder : std::string(g_get_home_dir());
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.c_str());
        return dialog;
    });
}

ChooserResult WindowDesktop::select_scan_file(bool save, const std::optional<std::string>& default_name) {
    return run_chooser(shell_, [this, save, default_name] {
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
            save ? "Export Scan" : "Open Scan", GTK_WINDOW(shell_.window),
            save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        add_filter(chooser, "Saved scans", {"*.json", "*.json.zst", "*.zst"});
        add_filter(chooser, "All files", {"*"});
        gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
        if (save) {
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            if (default_name) gtk_file_chooser_set_current_name(chooser, default_name->c_str());
        }
        return dialog;
    });
}

}  // namespace kelvara::host
