// select_directory: the native folder chooser, shown on the main thread while a pool thread waits.
#include <future>
#include <memory>
#include <string>

#include "platform/desktop_shell.h"
#include "support/app_env.h"

namespace kelvara::host {

namespace {

using PickerResult = Expected<std::optional<std::string>>;

struct PickerState {
    std::promise<PickerResult> result;
};

void on_picker_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<PickerState> state(static_cast<PickerState*>(data));
    PickerResult chosen = std::optional<std::string>{};
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            chosen = std::optional<std::string>(lossy_utf8(name));
            g_free(name);
        } else {
            // A network place or another location the scan cannot open: say so rather than pretend the
            // user cancelled.
            gchar* uri = gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog));
            chosen = PickerResult::failure(ErrorCode::NoLocalPath,
                                           no_local_path_error(uri ? lossy_utf8(uri) : std::string()));
            g_free(uri);
        }
    }
    state->result.set_value(std::move(chosen));
    g_object_unref(dialog);
}

}  // namespace

PickerResult WindowDesktop::select_directory(const std::optional<std::string>& start_folder) {
    auto* state = new PickerState;
    auto future = state->result.get_future();
    shell_.queue.post([this, state, start_folder] {
        GtkFileChooserNative* dialog =
            gtk_file_chooser_native_new("Select Folder to Scan", GTK_WINDOW(shell_.window),
                                        GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
        // Opening in a real folder (not "Recent") is what makes a typed path work.
        const std::string folder = start_folder ? *start_folder : std::string(g_get_home_dir());
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.c_str());
        g_signal_connect(dialog, "response", G_CALLBACK(on_picker_response), state);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    });
    return future.get();
}

}  // namespace kelvara::host
