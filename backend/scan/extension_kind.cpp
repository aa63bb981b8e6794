// Kept apart from the category table so that only what describes extensions needs GIO: the command-line
// scan links the table alone.
#include <gio/gio.h>

#include "classify.h"

namespace kelvara {

std::string get_extension_kind(std::string_view ext) {
    static constexpr const char* kFallback = "Document";
    if (ext.find('\0') != std::string_view::npos) return kFallback;
    std::string probe = "file." + std::string(ext);
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(probe.c_str(), nullptr, 0, &uncertain);
    if (!type) return kFallback;
    std::string out = kFallback;
    // An uncertain guess is GIO's way of saying it does not know this extension.
    if (!uncertain) {
        if (gchar* desc = g_content_type_get_description(type)) {
            if (*desc) out = lossy_utf8(desc);
            g_free(desc);
        }
    }
    g_free(type);
    return out;
}

}  // namespace kelvara
