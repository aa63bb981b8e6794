#pragma once
// Linux equivalents of the desktop file actions, through GIO and the session D-Bus. None needs a window,
// so the headless bridge offers them too.
#include <optional>
#include <string>
#include <vector>

#include "commands/file_actions.h"
#include "scan/expected.h"

namespace kelvara::host {

// The freedesktop Trash (g_file_trash): restorable from any file manager or `trash-restore`. A path on a
// file system without a Trash (tmpfs, for one) is refused by the check, never deleted.
class GioTrash : public TrashService {
public:
    std::optional<std::string> check(const std::string& path) override;
    std::optional<std::string> trash(const std::string& path) override;
};

// The default application for the item (GIO). "Path does not exist" / "Failed to open item: <reason>".
Expected<Json> open_item(const std::string& path);
// Shows the items in the file manager (org.freedesktop.FileManager1.ShowItems), else opens the folder
// that holds the first item. "Failed to reveal item in Finder: <reason>".
Expected<Json> reveal_items(const std::vector<std::string>& paths);
// The desktop's previewer (org.gnome.NautilusPreviewer), else the default application. Returns at once:
// the request runs on its own thread, and what happens after is only logged. "Failed to trigger
// QuickLook: <reason>" when the item is not there to preview.
Expected<Json> preview_item(const std::string& path);

}  // namespace kelvara::host
