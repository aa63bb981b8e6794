/*
 * Builds the menu bar once as constant data and answers lookups against it by entry id. The id is
 * the link between the parts: it finds an entry, and it selects the event that a choice emits,
 * either through a fixed table or, for languages, through a prefix on the id. Shortcuts go through
 * one parser that yields a normalised GTK name, and the text-field test compares those names
 * instead of the notation. Nothing is modified after the first build, so pointers and references
 * handed out stay valid.
 */
#include "menu/app_menu.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "support/app_env.h"

namespace kelvara::host {

const std::vector<MenuLanguage>& menu_languages() {
    // Filled on the first call from rows that the include supplies; the order of those rows is the
    // order of the Language menu.
    static const std::vector<MenuLanguage> languages = {
#include "menu_languages.inc"
    };
    return languages;
}

namespace {

MenuEntry item(std::string id, std::string label, std::string shortcut = {}, bool enabled = true) {
    return {MenuEntryKind::Item, std::move(id), std::move(label), std::move(shortcut), enabled};
}

// Separators have an empty id, which is why find_menu_entry turns an empty id away before it
// searches.
MenuEntry separator() { return {MenuEntryKind::Separator, {}, {}, {}, true}; }

std::vector<Menu> build_menu_bar() {
    const std::string product(kProductName);
    std::vector<Menu> bar;
    bar.push_back({"app_menu",
                   product,
                   {item("about", "About " + product),
                    separator(),
                    item("settings", "Settings\u2026", "CmdOrCtrl+,"),
                    separator(),
                    {MenuEntryKind::Quit, "quit", "Quit", "CmdOrCtrl+Q", true}}});
    // The false arguments are the starting states that AppMenuState copies by id when it is
    // constructed, so an id changed here must change in its lists too, or that slot starts
    // disabled.
    bar.push_back(
        {"file_menu",
         "File",
         {item("open", "Open", "CmdOrCtrl+O", false), item("reveal", "Reveal in Finder", "CmdOrCtrl+R", false),
          item("quick_view", "Quick View", "", false), item("copy_path", "Copy Full Path", "Option+CmdOrCtrl+C", false),
          item("move_to_trash", "Move to Trash", "CmdOrCtrl+Backspace", false), separator(),
          item("scan_home", "Scan Home Directory", "CmdOrCtrl+H"),
          item("select_folder", "Select Folder to Scan...", "CmdOrCtrl+Shift+O"),
          item("scan_whole_disk", "Scan Whole Hard Drive", "CmdOrCtrl+D"), separator(),
          item("open_scan", "Open Scan\u2026"), item("export_scan", "Export Scan\u2026", "", false),
          item("compare_previous", "Compare with Previous Scan", "", false),
          item("compare_with", "Compare with Saved Scan\u2026", "", false), separator(),
          item("reset_warnings", "Reset Warnings")}});
    // The zero-width space keeps the title from being taken for a stock Edit menu.
    bar.push_back({"edit_menu", "Edit\u200B", {item("select_all", "Select All", "CmdOrCtrl+A")}});
    Menu languages{"change_lang_menu", "Language", {}};
    for (const auto& lang : menu_languages()) {
        // The "lang-" prefix is what menu_event_for recognises and strips: a code of "de" becomes
        // the id "lang-de" and comes back as the payload "de".
        languages.entries.push_back(item("lang-" + std::string(lang.code), std::string(lang.label)));
    }
    bar.push_back(std::move(languages));
    return bar;
}

struct EventRow {
    std::string_view id;
    std::string_view event;
};

// The size must match the number of rows. Too many rows fail to compile, but too few leave blank
// rows at the end, and a blank row would match an empty id. "quit" has no row, so it emits
// nothing.
constexpr std::array<EventRow, 16> kEvents = {{
    {"about", "menu-about"},
    {"settings", "menu-settings"},
    {"open", "menu-open"},
    {"reveal", "menu-reveal"},
    {"quick_view", "menu-quick-view"},
    {"copy_path", "menu-copy-path"},
    {"move_to_trash", "menu-move-to-trash"},
    {"scan_home", "menu-scan-home"},
    {"select_folder", "menu-select-folder"},
    {"scan_whole_disk", "menu-scan-whole-disk"},
    {"open_scan", "menu-open-scan"},
    {"export_scan", "menu-export-scan"},
    {"compare_previous", "menu-compare-previous"},
    {"compare_with", "menu-compare-with"},
    {"reset_warnings", "menu-reset-warnings"},
    {"select_all", "menu-select-all"},
}};

std::optional<std::string> gtk_key_name(std::string_view key) {
    if (key.size() == 1) {
        // The cast matters because std::isalnum and std::tolower are undefined for negative
        // values, which a plain char can hold for non-ASCII bytes.
        const unsigned char c = static_cast<unsigned char>(key[0]);
        // Letters are lowered since Shift is written as a modifier of its own: "Shift+O" ends as
        // "<Shift>o".
        if (std::isalnum(c)) return std::string(1, static_cast<char>(std::tolower(c)));
        if (key == ",") return "comma";
        if (key == ".") return "period";
        return std::nullopt;
    }
    // The table is also the list of accepted names. Only Backspace changes its spelling; a name
    // that is absent, such as "F5", gives nullopt and so makes the whole shortcut unusable.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kNamed = {{
        {"Backspace", "BackSpace"},
        {"Delete", "Delete"},
        {"Insert", "Insert"},
        {"Left", "Left"},
        {"Right", "Right"},
        {"Up", "Up"},
        {"Down", "Down"},
        {"Home", "Home"},
        {"End", "End"},
    }};
    for (const auto& [from, to] : kNamed) {
        if (key == from) return std::string(to);
    }
    return std::nullopt;
}

}  // namespace

const std::vector<Menu>& menu_bar() {
    static const std::vector<Menu> bar = build_menu_bar();
    return bar;
}

const MenuEntry* find_menu_entry(std::string_view id) {
    if (id.empty()) return nullptr;
    for (const auto& menu : menu_bar()) {
        for (const auto& entry : menu.entries) {
            // The pointer leads into the static bar, so callers may keep it but must not expect it
            // to show later changes of state; those are held in AppMenuState.
            if (entry.id == id) return &entry;
        }
    }
    return nullptr;
}

std::optional<MenuEvent> menu_event_for(std::string_view id) {
    // The prefix is tested ahead of the table because language ids have no rows there; 5 is the
    // length of "lang-".
    if (id.starts_with("lang-")) return MenuEvent{"menu-change-lang", Json(std::string(id.substr(5)))};
    for (const auto& row : kEvents) {
        if (row.id == id) return MenuEvent{std::string(row.event), Json(nullptr)};
    }
    return std::nullopt;
}

std::optional<std::string> gtk_accelerator_name(std::string_view shortcut) {
    if (shortcut.empty()) return std::nullopt;
    bool control = false, shift = false, alt = false;
    // The key is the last part; it may itself be "," but never "+".
    const size_t last = shortcut.rfind('+', shortcut.size() - 2);
    // In "CmdOrCtrl+Shift+O" the search starts at index 15 and finds the "+" there, giving key "O"
    // and mods "CmdOrCtrl+Shift". For a one-character shortcut the subtraction wraps to npos,
    // which rfind takes as the whole string.
    std::string_view key = last == std::string_view::npos ? shortcut : shortcut.substr(last + 1);
    std::string_view mods = last == std::string_view::npos ? std::string_view{} : shortcut.substr(0, last);
    // Takes one modifier off the front per round. An unknown one rejects the shortcut instead of
    // being dropped, as dropping it would bind a different key combination.
    while (!mods.empty()) {
        const size_t plus = mods.find('+');
        const std::string_view mod = mods.substr(0, plus);
        if (mod == "CmdOrCtrl") {
            control = true;
        } else if (mod == "Option") {
            alt = true;
        } else if (mod == "Shift") {
            shift = true;
        } else {
            return std::nullopt;
        }
        mods = plus == std::string_view::npos ? std::string_view{} : mods.substr(plus + 1);
    }
    auto name = gtk_key_name(key);
    if (!name) return std::nullopt;
    std::string out;
    // The modifiers come out in a fixed order whatever order they were written in:
    // "Option+CmdOrCtrl+C" gives "<Control><Alt>c". is_text_field_key relies on this to compare
    // names as plain strings.
    if (control) out += "<Control>";
    if (shift) out += "<Shift>";
    if (alt) out += "<Alt>";
    return out + *name;
}

bool is_text_field_key(std::string_view shortcut) {
    // The editing keys of GTK and WebKit text fields that menus tend to claim as well.
    static constexpr std::array<std::string_view, 26> kFieldKeys = {
        "CmdOrCtrl+A",
        "CmdOrCtrl+Shift+A",
        "CmdOrCtrl+C",
        "CmdOrCtrl+V",
        "CmdOrCtrl+X",
        "CmdOrCtrl+Z",
        "CmdOrCtrl+Shift+Z",
        "CmdOrCtrl+Y",
        "CmdOrCtrl+Backspace",
        "CmdOrCtrl+Delete",
        "CmdOrCtrl+Insert",
        "Shift+Insert",
        "Shift+Delete",
        "Shift+Backspace",
        "Backspace",
        "Delete",
        "CmdOrCtrl+Left",
        "CmdOrCtrl+Right",
        "CmdOrCtrl+Shift+Left",
        "CmdOrCtrl+Shift+Right",
        "CmdOrCtrl+Home",
        "CmdOrCtrl+End",
        "CmdOrCtrl+Shift+Home",
        "CmdOrCtrl+Shift+End",
        "Home",
        "End",
    };
    const auto name = gtk_accelerator_name(shortcut);
    // Two empty optionals compare equal, so an unreadable shortcut has to leave here or it would
    // match any table key that also failed to parse.
    if (!name) return false;
    // Both sides are normalised, so "Shift+CmdOrCtrl+Z" matches the listed "CmdOrCtrl+Shift+Z":
    // each becomes "<Control><Shift>z".
    return std::any_of(kFieldKeys.begin(), kFieldKeys.end(),
                       [&](std::string_view k) { return gtk_accelerator_name(k) == name; });
}

}  // namespace kelvara::host
