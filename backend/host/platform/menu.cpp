// GTK's accelerators fire before the focused widget sees a key. The web view is one widget for the whole
// page, so GTK cannot tell a text field from the file list: the page reports whether a field has the
// focus, and while one has, the keys a field edits with go to the view first and never to the menu.
#include "platform/menu.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "menu/app_menu.h"
#include "platform/desktop_shell.h"

namespace kelvara::host {

namespace {

constexpr const char* kFocusHandler = "kelvaraFocus";

// Posts true or false whenever "a text field has the focus" changes: on focus changes, on each key press,
// and when the DOM changes while a field has it (a removed field sends no focusout).
constexpr const char* kFocusScript = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kelvaraFocus;
  if (!handler) return;
  const textTypes = new Set(["", "text", "search", "url", "tel", "email", "password", "number"]);
  const isField = () => {
    let el = document.activeElement;
    while (el && el.shadowRoot && el.shadowRoot.activeElement) el = el.shadowRoot.activeElement;
    if (!el) return false;
    if (el.isContentEditable || el.tagName === "TEXTAREA") return true;
    return el.tagName === "INPUT" && textTypes.has((el.getAttribute("type") || "").toLowerCase());
  };
  let last = false;
  const refresh = () => {
    const now = isField();
    if (now === last) return;
    last = now;
    try { handler.postMessage(now); } catch (e) {}
  };
  try { handler.postMessage(false); } catch (e) {}
  window.addEventListener("focusin", refresh, true);
  // During focusout the old element still counts as active.
  window.addEventListener("focusout", () => setTimeout(refresh, 0), true);
  window.addEventListener("keydown", refresh, true);
  // A focused field that is removed sends no focusout; noticed when it goes, not only at the next key (whose
  // returned press can reach the window before that key's own report does).
  new MutationObserver(() => { if (last) refresh(); }).observe(document, { childList: true, subtree: true });
})();)JS";

struct ItemData {
    std::string id;
    EventSink* events;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
    const auto* item = static_cast<const ItemData*>(data);
    if (auto ev = menu_event_for(item->id)) item->events->emit(ev->name, ev->payload);
}

void on_quit_activate(GtkMenuItem*, gpointer window) { gtk_window_close(GTK_WINDOW(window)); }

class GtkItemHandle : public MenuItemHandle {
public:
    explicit GtkItemHandle(GtkWidget* item) : item_(GTK_WIDGET(g_object_ref(item))) {}
    ~GtkItemHandle() override { g_object_unref(item_); }
    GtkItemHandle(const GtkItemHandle&) = delete;
    GtkItemHandle& operator=(const GtkItemHandle&) = delete;
    void set_enabled(bool enabled) override { gtk_widget_set_sensitive(item_, enabled ? TRUE : FALSE); }

private:
    GtkWidget* item_;
};

void add_accelerator(GtkWidget* item, GtkAccelGroup* group, const std::string& shortcut) {
    const auto name = gtk_accelerator_name(shortcut);
    if (!name) return;
    guint key = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(name->c_str(), &key, &mods);
    if (key != 0) gtk_widget_add_accelerator(item, "activate", group, key, mods, GTK_ACCEL_VISIBLE);
}

// The field keys that the menu also claims, and what the page last said about its focus.
struct KeyRouter {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    bool field_focused = false;
    struct Key {
        guint keyval;
        GdkModifierType mods;
    };
    std::vector<Key> keys;
    // Presses the window has already seen. WebKit hands a press the page left unused back to the window,
    // sometimes only after later presses; by then a menu item that was disabled may be enabled, so a press
    // coming back reaches the menu only if its first pass skipped the menu for a text field.
    struct Seen {
        guint32 time;
        guint16 code;
        bool skipped_menu;
    };
    std::array<Seen, 32> seen{};
    std::size_t seen_next = 0;

    void remember(const GdkEventKey* event, bool skipped_menu) {
        seen[seen_next] = {event->time, event->hardware_keycode, skipped_menu};
        seen_next = (seen_next + 1) % seen.size();
    }
    // The record of the first pass of this press, removed; nothing if this is its first pass.
    std::optional<Seen> take_returned(const GdkEventKey* event) {
        for (auto& s : seen) {
            if (s.time != 0 && s.time == event->time && s.code == event->hardware_keycode) {
                const Seen found = s;
                s = {};
                return found;
            }
        }
        return std::nullopt;
    }

    bool is_field_key(const GdkEventKey* event) const {
        const guint mask = gtk_accelerator_get_default_mod_mask();
        const guint keyval = gdk_keyval_to_lower(event->keyval);
        for (const auto& k : keys) {
            if (k.keyval == keyval && (event->state & mask) == (k.mods & mask)) return true;
        }
        return false;
    }
};

void on_focus_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* router = static_cast<KeyRouter*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    router->field_focused = jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
}

gboolean on_window_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* r = static_cast<KeyRouter*>(data);
    if (gtk_window_get_focus(r->window) != GTK_WIDGET(r->view)) return FALSE;
    if (const auto first = r->take_returned(event)) {
        // The view finishes its own bookkeeping of the returned press. A field key that went to the view
        // ahead of the menu gets the menu now if the page has meanwhile said no field has the focus;
        // anything else already had its chance and gets only what GTK does besides the menu.
        gtk_window_propagate_key_event(r->window, event);
        if (first->skipped_menu && !r->field_focused) gtk_window_activate_key(r->window, event);
        else if (!first->skipped_menu) gtk_bindings_activate_event(G_OBJECT(r->window), event);
        return TRUE;
    }
    const bool to_field = r->field_focused && r->is_field_key(event);
    r->remember(event, to_field);
    if (!to_field) return FALSE;  // GTK offers it to the menu, then to the view
    gtk_window_propagate_key_event(r->window, event);
    return TRUE;
}

}  // namespace

GtkWidget* build_menu_bar(GtkWindow* window, AppMenuState& state, EventSink& events) {
    GtkAccelGroup* group = gtk_accel_group_new();
    gtk_window_add_accel_group(window, group);
    GtkWidget* bar = gtk_menu_bar_new();
    for (const Menu& description : menu_bar()) {
        GtkWidget* menu = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(menu), group);
        for (const MenuEntry& entry : description.entries) {
            if (entry.kind == MenuEntryKind::Separator) {
                gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
                continue;
            }
            GtkWidget* item = gtk_menu_item_new_with_label(entry.label.c_str());
            gtk_widget_set_name(item, entry.id.c_str());
            gtk_widget_set_sensitive(item, entry.enabled ? TRUE : FALSE);
            add_accelerator(item, group, entry.shortcut);
            if (entry.kind == MenuEntryKind::Quit) {
                g_signal_connect(item, "activate", G_CALLBACK(on_quit_activate), window);
            } else {
                // The menu lives as long as the process; its item data does too.
                auto* data = new ItemData{entry.id, &events};
                g_signal_connect(item, "activate", G_CALLBACK(on_item_activate), data);
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
            if (AppMenuState::is_driven(entry.id)) state.store(entry.id, std::make_shared<GtkItemHandle>(item));
        }
        GtkWidget* top = gtk_menu_item_new_with_label(description.title.c_str());
        gtk_widget_set_name(top, description.id.c_str());
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    }
    g_object_unref(group);
    gtk_widget_show_all(bar);
    return bar;
}

void keep_field_keys_in_fields(GtkWindow* window, WebKitWebView* view, WebKitUserContentManager* content) {
    auto* router = new KeyRouter;  // lives as long as the window's handlers
    router->window = window;
    router->view = view;
    for (const Menu& menu : menu_bar()) {
        for (const MenuEntry& entry : menu.entries) {
            if (entry.shortcut.empty() || !is_text_field_key(entry.shortcut)) continue;
            const auto name = gtk_accelerator_name(entry.shortcut);
            KeyRouter::Key key{};
            gtk_accelerator_parse(name->c_str(), &key.keyval, &key.mods);
            if (key.keyval != 0) router->keys.push_back(key);
        }
    }
    add_document_start_script(content, kFocusScript);
    const std::string signal = std::string("script-message-received::") + kFocusHandler;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_focus_message), router);
    webkit_user_content_manager_register_script_message_handler(content, kFocusHandler);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_window_key_press), router);
}

}  // namespace kelvara::host
