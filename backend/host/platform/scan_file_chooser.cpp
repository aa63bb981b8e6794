// select_scan_file: the native chooser for a saved scan, shown on the main thread while a pool thread waits.
#include <future>
#include <memory>
#include <string>

#include "platform/desktop_shell.h"
#include "support/app_env.h"

namespace kelvara::host {

namespace {

using ChooserResult = Expected<std::optional<std::string>>;

// Lives on the heap because a request is started by one task and answered later by the response
// signal; on_chooser_response deletes it.
struct ChooserState {
    std::promise<ChooserResult> result;
};

// Takes ownership of the state, so it must run only once per dialog. An answer other than accept
// leaves the empty optional, which is a success without a path and not an error.
void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<ChooserState> state(static_cast<ChooserState*>(data));
    ChooserResult chosen = std::optional<std::string>{};
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            chosen = std::optional<std::string>(lossy_utf8(name));
            g_free(name);
        } else {
            // An accepted place with no local file name becomes a NoLocalPath failure. The URI can
            // be null as well, and the message then speaks of "the chosen place".
            gchar* uri = gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog));
            chosen = ChooserResult::failure(ErrorCode::NoLocalPath,
                                            no_local_path_error(uri ? lossy_utf8(uri) : std::string()));
            g_free(uri);
        }
    }
    state->result.set_value(std::move(chosen));
    // No parent widget owns a native dialog, so this releases the reference that came from
    // gtk_file_chooser_native_new.
    g_object_unref(dialog);
}

void add_filter(GtkFileChooser* chooser, const char* title, std::initializer_list<const char*> patterns) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, title);
    for (const char* p : patterns) gtk_file_filter_add_pattern(filter, p);
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
}

}  // namespace

// Call this from a thread other than the main one: the chooser is built and answered there, so
// future.get() would block the very loop that has to deliver the response.
ChooserResult WindowDesktop::select_scan_file(bool save, const std::optional<std::string>& default_name) {
    auto* state = new ChooserState;
    // Taken before posting, since the response may delete the state at any time afterwards.
    auto future = state->result.get_future();
    shell_.queue.post([this, state, save, default_name] {
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
            save ? "Export Scan" : "Open Scan", GTK_WINDOW(shell_.window),
            save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        gtk_file_chooser_set_local_only(chooser, TRUE);
        add_filter(chooser, "Saved scans", {"*.json", "*.json.zst", "*.zst"});
        add_filter(chooser, "All files", {"*"});
        gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
        if (save) {
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            if (default_name) gtk_file_chooser_set_current_name(chooser, default_name->c_str());
        }
        g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), state);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    });
    return future.get();
}

}  // namespace kelvara::host
