#pragma once
// The application menu as plain data: menus, items, labels, shortcuts and initial states, the event each
// choice emits, and the mapping of shortcuts to GTK accelerator names. The platform layer builds the real
// menu bar from this; nothing here needs a display.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/events.h"

namespace kelvara::host {

enum class MenuEntryKind {
    Item,
    Separator,
    Quit,  // the platform's own Quit item: it closes the window instead of emitting an event
};

struct MenuEntry {
    MenuEntryKind kind = MenuEntryKind::Item;
    std::string id;
    std::string label;
    std::string shortcut;  // "CmdOrCtrl+Shift+O" notation; empty for none
    bool enabled = true;   // initial state
};

struct Menu {
    std::string id;
    std::string title;
    std::vector<MenuEntry> entries;
};

struct MenuLanguage {
    std::string_view code;
    std::string_view label;
};

// The sixty UI languages in menu order (generated from ui/i18n/languages.json).
const std::vector<MenuLanguage>& menu_languages();

// The menu bar, top-level menus in order: application, File, Edit, Language.
const std::vector<Menu>& menu_bar();

// The entry with this id anywhere in the bar, or null.
const MenuEntry* find_menu_entry(std::string_view id);

struct MenuEvent {
    std::string name;
    Json payload;  // null except for "menu-change-lang"
};

// The event a choice of the item `id` emits; nullopt for ids that emit nothing (Quit among them).
std::optional<MenuEvent> menu_event_for(std::string_view id);

// "CmdOrCtrl+Option+C" -> "<Control><Alt>c" (gtk_accelerator_parse syntax). CmdOrCtrl is Control, Option
// is Alt, Backspace is BackSpace, "," is comma. nullopt for empty or unknown notation.
std::optional<std::string> gtk_accelerator_name(std::string_view shortcut);

// Whether a text field uses this key combination for editing (select all, word deletion, clipboard, undo,
// word moves). While a field has the focus such a shortcut belongs to the field, not to the menu.
bool is_text_field_key(std::string_view shortcut);

}  // namespace kelvara::host
