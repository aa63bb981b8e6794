/*
 * Opens, reveals, previews and trashes files through GIO and the D-Bus session bus. Paths become
 * file URIs before they are handed to a launcher or another program, and opening with the default
 * application also serves as the fallback when a D-Bus request to reveal or preview fails. The
 * internal helpers and the trash methods return an empty optional for success and an error text
 * otherwise; the three item functions turn that text into an error code with a message, or return
 * JSON null.
 */
#include "platform/gio_actions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gio/gio.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <thread>

#include "platform/web_process_env.h"

namespace kelvara::host {

namespace {

// D-Bus calls block the calling thread, so a hung file manager must not hold a command for long.
constexpr int kDbusTimeoutMs = 1500;

// Lets a unique_ptr drop one GObject reference on scope exit, so the early returns below need no
// unref of their own.
struct GObjectDeleter {
    void operator()(gpointer p) const {
        if (p) g_object_unref(p);
    }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectDeleter>;

// Takes ownership of the error and frees it, so the caller must not touch it afterwards. The text
// is copied first; a null error, or one without a message, gives "unknown error".
std::string take_message(GError* error) {
    std::string msg = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return msg;
}

std::string file_uri(const std::string& path) {
    GPtr<GFile> f(g_file_new_for_path(path.c_str()));
    gchar* uri = g_file_get_uri(f.get());
    std::string out(uri);
    g_free(uri);
    return out;
}

std::optional<std::string> launch_default(const std::string& path) {
    GError* error = nullptr;
    if (launch_default_outside(file_uri(path).c_str(), &error)) return std::nullopt;
    return take_message(error);
}

// The caller owns one reference to the returned connection and must drop it. On failure the result
// is null and the reason is left in `why`, which is otherwise untouched.
GDBusConnection* session_bus(std::string& why) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) why = take_message(error);
    return bus;
}

// Consumes a floating `params` on every path, so callers can pass g_variant_new() directly. The
// reply's content is dropped: only whether the call succeeded matters.
std::optional<std::string> dbus_call(const char* name, const char* object, const char* iface, const char* method,
                                     GVariant* params) {
    std::string why;
    GPtr<GDBusConnection> bus(session_bus(why));
    if (!bus) {
        // The call that would have taken the floating reference is never made here, so it is sunk
        // and released by hand; otherwise the parameters would leak.
        g_variant_unref(g_variant_ref_sink(params));
        return why;
    }
    GError* error = nullptr;
    GVariant* ret = g_dbus_connection_call_sync(bus.get(), name, object, iface, method, params, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, kDbusTimeoutMs, nullptr, &error);
    if (ret == nullptr) return take_message(error);
    g_variant_unref(ret);
    return std::nullopt;
}

}  // namespace

// Asks without moving anything. Symbolic links are not followed, so the answer concerns the link
// itself and not its target.
std::optional<std::string> GioTrash::check(const std::string& path) {
    GPtr<GFile> f(g_file_new_for_path(path.c_str()));
    GError* error = nullptr;
    GPtr<GFileInfo> info(g_file_query_info(f.get(), G_FILE_ATTRIBUTE_ACCESS_CAN_TRASH,
                                           G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, &error));
    if (!info) return take_message(error);
    if (!g_file_info_get_attribute_boolean(info.get(), G_FILE_ATTRIBUTE_ACCESS_CAN_TRASH)) {
        // GIO says no without saying why; the two reasons it has are these.
        GPtr<GFile> parent(g_file_get_parent(f.get()));
        gchar* dir = parent ? g_file_get_path(parent.get()) : nullptr;
        // Trashing removes the entry from its parent folder, so write access to that folder is
        // what counts. With no parent path to test, the missing Trash is given as the reason.
        const bool writable = dir == nullptr || ::access(dir, W_OK) == 0;
        g_free(dir);
        return "Unable to trash file \"" + path +
               "\": " + (writable ? "this file system has no Trash" : "Permission denied");
    }
    return std::nullopt;
}

std::optional<std::string> GioTrash::trash(const std::string& path) {
    GPtr<GFile> f(g_file_new_for_path(path.c_str()));
    GError* error = nullptr;
    if (g_file_trash(f.get(), nullptr, &error)) return std::nullopt;
    return take_message(error);
}

Expected<Json> open_item(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link whose target is gone is reported as not found here,
    // while preview_item accepts it.
    if (!names_one_path(path) || ::stat(path.c_str(), &st) != 0)
        return Expected<Json>::failure(ErrorCode::PathNotFound, "Path does not exist");
    if (auto err = launch_default(path))
        return Expected<Json>::failure(ErrorCode::OpenFailed, "Failed to open item: " + *err);
    return Json(nullptr);
}

// Tries to have the file manager show all the items in one call. Paths that fail names_one_path
// are dropped silently, and a list left empty counts as success.
Expected<Json> reveal_items(const std::vector<std::string>& all_paths) {
    // A path with a NUL names nothing; cut short, it would show another item.
    std::vector<std::string> paths;
    for (const auto& p : all_paths)
        if (names_one_path(p)) paths.push_back(p);
    if (paths.empty()) return Json(nullptr);
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const auto& p : paths) g_variant_builder_add(&uris, "s", file_uri(p).c_str());
    // g_variant_new takes over the builder's contents, so `uris` needs no clearing afterwards. The
    // second, empty string fills the last "s" of the signature.
    auto shown = dbus_call("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""));
    if (!shown) return Json(nullptr);
    // No file manager on the bus: open the folder that holds the item instead.
    GPtr<GFile> f(g_file_new_for_path(paths.front().c_str()));
    // Only the first path decides the folder: for /a/x and /b/y, just /a is opened. The root has
    // no parent, so it is opened itself. Any D-Bus error leads here, a timeout included.
    GPtr<GFile> parent(g_file_get_parent(f.get()));
    gchar* folder = g_file_get_path(parent ? parent.get() : f.get());
    std::string folder_path = folder ? folder : "/";
    g_free(folder);
    if (auto err = launch_default(folder_path)) {
        return Expected<Json>::failure(ErrorCode::RevealFailed, "Failed to reveal item in Finder: " + *err);
    }
    return Json(nullptr);
}

Expected<Json> preview_item(const std::string& path) {
    struct stat st {};
    // An errno value, or 0 when the item exists. lstat looks at the link itself, so a dangling
    // link passes this test.
    const int missing = !names_one_path(path) ? ENOENT : ::lstat(path.c_str(), &st) != 0 ? errno : 0;
    if (missing != 0)
        return Expected<Json>::failure(ErrorCode::PreviewFailed,
                                       std::string("Failed to trigger QuickLook: ") + std::strerror(missing));
    // The previewer answers over D-Bus, which can take up to the call's timeout; the caller (the window's
    // main loop) must not wait for it, so the request runs on a thread of its own.
    std::thread([path] {
        // The path was captured by value because this thread can outlive the call. The caller has
        // its success by then, so a failure of both the previewer and the default application
        // reaches only stderr.
        auto shown =
            dbus_call("org.gnome.NautilusPreviewer", "/org/gnome/NautilusPreviewer", "org.gnome.NautilusPreviewer",
                      "ShowFile", g_variant_new("(sib)", file_uri(path).c_str(), 0, FALSE));
        if (!shown) return;
        if (auto err = launch_default(path)) std::cerr << "kelvara: Failed to trigger QuickLook: " << *err << "\n";
    }).detach();
    return Json(nullptr);
}

}  // namespace kelvara::host
