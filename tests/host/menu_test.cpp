// The application menu without a display: its description, the events its items emit, the accelerators the
// platform layer installs, which shortcuts a focused text field keeps, and update_menu_state.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "../engine/test_util.h"
#include "commands/commands.h"
#include "commands/task_pool.h"
#include "menu/app_menu.h"
#include "menu/menu_state.h"

namespace kelvara::host {
namespace {

// "id|label|shortcut|on" per entry; "-" for a separator.
std::vector<std::string> describe(const Menu& menu) {
    // Flattens a menu to one string per entry so that a whole menu is compared in a single
    // assertion, order included. An item without a shortcut shows an empty third field, as in
    // "about|About Kelvara||on". The entry kind is lost except for separators, so a test that
    // cares about it has to look at the entry itself.
    std::vector<std::string> out;
    for (const auto& e : menu.entries) {
        if (e.kind == MenuEntryKind::Separator) {
            out.push_back("-");
            continue;
        }
        out.push_back(e.id + "|" + e.label + "|" + e.shortcut + "|" + (e.enabled ? "on" : "off"));
    }
    return out;
}

TEST(MenuDescription, MenusItemsShortcutsAndInitialStatesInOrder) {
    const auto& bar = menu_bar();
    // Fatal, because the lines below index the bar up to 3 and would read past its end if a menu
    // were missing.
    ASSERT_EQ(bar.size(), 4u);
    EXPECT_EQ(bar[0].title, "Kelvara");
    EXPECT_EQ(describe(bar[0]),
              (std::vector<std::string>{"about|About Kelvara||on", "-", "settings|Settings\u2026|CmdOrCtrl+,|on", "-",
                                        "quit|Quit|CmdOrCtrl+Q|on"}));
    // The description of Quit looks like that of an ordinary item, so its kind is checked apart.
    // The event test relies on that kind to leave Quit out of its sweep.
    EXPECT_EQ(bar[0].entries.back().kind, MenuEntryKind::Quit);
    EXPECT_EQ(bar[1].title, "File");
    // The entries that start "off" act on a selection or on a finished scan. AppMenuState hands
    // its stored items a disabled state too, so the description and the state object have to agree
    // on these ids.
    EXPECT_EQ(describe(bar[1]), (std::vector<std::string>{
                                    "open|Open|CmdOrCtrl+O|off",
                                    "reveal|Reveal in Finder|CmdOrCtrl+R|off",
                                    "quick_view|Quick View||off",
                                    "copy_path|Copy Full Path|Option+CmdOrCtrl+C|off",
                                    "move_to_trash|Move to Trash|CmdOrCtrl+Backspace|off",
                                    "-",
                                    "scan_home|Scan Home Directory|CmdOrCtrl+H|on",
                                    "select_folder|Select Folder to Scan...|CmdOrCtrl+Shift+O|on",
                                    "scan_whole_disk|Scan Whole Hard Drive|CmdOrCtrl+D|on",
                                    "-",
                                    "open_scan|Open Scan\u2026||on",
                                    "export_scan|Export Scan\u2026||off",
                                    "compare_previous|Compare with Previous Scan||off",
                                    "compare_with|Compare with Saved Scan\u2026||off",
                                    "-",
                                    "reset_warnings|Reset Warnings||on",
                                }));
    // The title ends in a zero-width space, which doesn't show on screen but makes it unequal to
    // plain "Edit". Code that looks this menu up by title must include it.
    EXPECT_EQ(bar[2].title, "Edit\u200B");
    EXPECT_EQ(describe(bar[2]), (std::vector<std::string>{"select_all|Select All|CmdOrCtrl+A|on"}));
    EXPECT_EQ(bar[3].id, "change_lang_menu");
    EXPECT_EQ(bar[3].title, "Language");
}

TEST(MenuDescription, TheLanguageMenuListsEveryUiLanguageOnce) {
    // Position 3 is the Language menu, as the test above pins down. Inserting a menu before it
    // means changing this index as well.
    const Menu& menu = menu_bar()[3];
    ASSERT_EQ(menu.entries.size(), 60u);
    std::set<std::string> ids;
    for (const auto& e : menu.entries) {
        SCOPED_TRACE(e.id);
        EXPECT_EQ(e.kind, MenuEntryKind::Item);
        EXPECT_TRUE(e.enabled);
        EXPECT_TRUE(e.shortcut.empty());
        // insert() reports false in second when the id is already in the set, so a language listed
        // twice fails here under its own trace.
        EXPECT_TRUE(ids.insert(e.id).second);
        // Fatal, since the next check cuts off the five characters of "lang-" to get the file
        // name: "lang-pt" leads to pt.json. On an id shorter than five characters substr(5) would
        // throw.
        ASSERT_TRUE(e.id.starts_with("lang-"));
        // A choice the UI has no text table for would switch to a language that does not exist.
        EXPECT_TRUE(std::filesystem::exists(std::string(KELVARA_I18N_DIR) + "/" + e.id.substr(5) + ".json"));
        // Other labels give the language's own name in parentheses after the English one, as in
        // "Chinese (中文)". These two are expected without that ending, so adding a language means
        // following the pattern or extending this exception.
        const bool bare = e.id == "lang-en" || e.id == "lang-af";
        EXPECT_EQ(e.label.ends_with(")"), !bare) << e.label;
    }
    EXPECT_EQ(describe(menu).front(), "lang-en|English||on");
    EXPECT_EQ(describe(menu)[1], "lang-zh|Chinese (中文)||on");
    EXPECT_EQ(describe(menu).back(), "lang-ur|Urdu (اردو)||on");
}

TEST(MenuEvents, EveryChoiceEmitsItsEvent) {
    struct Case {
        const char* id;
        const char* event;  // nullptr: nothing
        Json payload;
    };
    // The last rows mark the edges of the lookup. "lang-" still matches the prefix and gives an
    // empty payload, so the code after the prefix isn't checked against the language list.
    // "change_lang_menu" names the submenu itself, and "Open" shows that ids are case-sensitive;
    // both yield no event.
    const std::vector<Case> cases = {
        {"about", "menu-about", nullptr},
        {"settings", "menu-settings", nullptr},
        {"open", "menu-open", nullptr},
        {"reveal", "menu-reveal", nullptr},
        {"quick_view", "menu-quick-view", nullptr},
        {"copy_path", "menu-copy-path", nullptr},
        {"move_to_trash", "menu-move-to-trash", nullptr},
        {"scan_home", "menu-scan-home", nullptr},
        {"select_folder", "menu-select-folder", nullptr},
        {"scan_whole_disk", "menu-scan-whole-disk", nullptr},
        {"open_scan", "menu-open-scan", nullptr},
        {"export_scan", "menu-export-scan", nullptr},
        {"compare_previous", "menu-compare-previous", nullptr},
        {"compare_with", "menu-compare-with", nullptr},
        {"reset_warnings", "menu-reset-warnings", nullptr},
        {"select_all", "menu-select-all", nullptr},
        {"lang-pt", "menu-change-lang", "pt"},
        {"lang-", "menu-change-lang", ""},
        {"quit", nullptr, nullptr},
        {"change_lang_menu", nullptr, nullptr},
        {"Open", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto ev = menu_event_for(c.id);
        // Rows without an event must leave the loop here: there is no payload to compare, and the
        // checks below dereference ev.
        if (c.event == nullptr) {
            EXPECT_FALSE(ev.has_value());
            continue;
        }
        ASSERT_TRUE(ev.has_value());
        EXPECT_EQ(ev->name, c.event);
        EXPECT_EQ(ev->payload, c.payload);
    }
    // No item of the bar is dead: all but Quit emit something.
    for (const auto& menu : menu_bar()) {
        for (const auto& e : menu.entries) {
            // The kind filter skips separators, which have nothing to emit, and Quit, whose row
            // above expects no event. A new item added to the bar without an event mapping fails
            // here.
            if (e.kind == MenuEntryKind::Item) {
                EXPECT_TRUE(menu_event_for(e.id).has_value()) << e.id;
            }
        }
    }
}

TEST(MenuAccelerators, ShortcutNotationBecomesGtkAccelerators) {
    // Modifiers come out in a fixed order whatever the notation's order: "Option+CmdOrCtrl+C"
    // gives <Control> before <Alt>. Letters turn lower case and "," becomes its key name, comma.
    // No accelerator results when the key is absent, when a modifier or key is unknown, or when a
    // modifier stands where the key belongs.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"CmdOrCtrl+,", "<Control>comma"},
        {"CmdOrCtrl+O", "<Control>o"},
        {"Option+CmdOrCtrl+C", "<Control><Alt>c"},
        {"CmdOrCtrl+Backspace", "<Control>BackSpace"},
        {"CmdOrCtrl+Shift+O", "<Control><Shift>o"},
        {"Shift+Insert", "<Shift>Insert"},
        {"Backspace", "BackSpace"},
        {"", std::nullopt},
        {"CmdOrCtrl+", std::nullopt},
        {"Hyper+A", std::nullopt},
        {"CmdOrCtrl+F13", std::nullopt},
        {"CmdOrCtrl+Shift", std::nullopt},
    };
    for (const auto& [notation, gtk] : cases) EXPECT_EQ(gtk_accelerator_name(notation), gtk) << notation;

    // Every shortcut of the bar can be installed, and no two items share one.
    std::set<std::string> seen;
    for (const auto& menu : menu_bar()) {
        for (const auto& e : menu.entries) {
            if (e.shortcut.empty()) continue;
            auto name = gtk_accelerator_name(e.shortcut);
            ASSERT_TRUE(name.has_value()) << e.id;
            // Uniqueness is judged on the converted name, so two shortcuts written differently
            // that map to the same GTK accelerator would still collide. CmdOrCtrl+O and
            // CmdOrCtrl+Shift+O stay distinct, as <Control>o and <Control><Shift>o.
            EXPECT_TRUE(seen.insert(*name).second) << e.id << " repeats " << *name;
        }
    }
}

TEST(MenuAccelerators, AFocusedTextFieldKeepsItsEditingKeysAndNothingElse) {
    std::set<std::string> kept;
    for (const auto& menu : menu_bar()) {
        for (const auto& e : menu.entries) {
            // The test goes by the shortcut, not by the item. CmdOrCtrl+Backspace therefore stays
            // with a focused field, where it deletes a word, instead of moving files to the trash.
            if (!e.shortcut.empty() && is_text_field_key(e.shortcut)) kept.insert(e.id);
        }
    }
    // Select all and word deletion edit the field; Open, Reveal, the scans, Settings and Quit stay shortcuts.
    EXPECT_EQ(kept, (std::set<std::string>{"select_all", "move_to_trash"}));
    // Spelled another way, the same keys are still recognised.
    EXPECT_TRUE(is_text_field_key("Shift+CmdOrCtrl+Z"));
    // The extra Option makes this a different key from the plain copy shortcut, so Copy Full Path
    // still works while a field has focus.
    EXPECT_FALSE(is_text_field_key("Option+CmdOrCtrl+C"));
    EXPECT_FALSE(is_text_field_key("nonsense"));
}

// Records what the menu toolkit was told.
class FakeItem : public MenuItemHandle {
public:
    // Keeps each call in order, so a test can check the number of updates as well as the final
    // state.
    void set_enabled(bool enabled) override { calls.push_back(enabled); }
    std::vector<bool> calls;
};

TEST(AppMenuStateTest, TheSelectionDecidesWhichFileItemsAreEnabled) {
    struct Case {
        bool selection, single;
        bool trash, others;
    };
    const std::vector<Case> cases = {
        {false, false, false, false},
        {true, false, true, false},  // several items, or the scan root alone
        {true, true, true, true},
        {false, true, false, true},  // taken as given, however unlikely
    };
    AppMenuState state;
    std::map<std::string, std::shared_ptr<FakeItem>> items;
    for (auto id : AppMenuState::kItems) {
        items[std::string(id)] = std::make_shared<FakeItem>();
        state.store(id, items[std::string(id)]);
        EXPECT_EQ(items[std::string(id)]->calls, std::vector<bool>{false}) << "stored items start disabled";
        // Clearing drops the call made by store(), so what is recorded from here on comes from
        // update(). The first case sets disabled items to disabled and still expects a call, so
        // update() has to pass the state on even when it hasn't changed.
        items[std::string(id)]->calls.clear();
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.selection) + std::to_string(c.single));
        state.update(c.selection, c.single);
        for (auto id : AppMenuState::kItems) {
            // Move to Trash follows the first flag, the other items follow the second alone. With
            // selection true and single false, trash is on and Open is off.
            const bool want = id == "move_to_trash" ? c.trash : c.others;
            EXPECT_EQ(state.enabled(id), want) << id;
            ASSERT_FALSE(items[std::string(id)]->calls.empty());
            EXPECT_EQ(items[std::string(id)]->calls.back(), want) << id;
        }
    }
    // An id that isn't tracked reads as disabled, although the menu bar describes scan_home as
    // enabled. enabled() is thus no guide to items outside the tracked lists.
    EXPECT_FALSE(state.enabled("scan_home"));
}

TEST(AppMenuStateTest, SavedScanItemsChangeOnlyWhenTheUiNamesThem) {
    AppMenuState state;
    std::map<std::string, std::shared_ptr<FakeItem>> items;
    for (auto id : AppMenuState::kPageItems) {
        items[std::string(id)] = std::make_shared<FakeItem>();
        state.store(id, items[std::string(id)]);
    }
    state.update(true, true);
    for (auto id : AppMenuState::kPageItems) EXPECT_FALSE(state.enabled(id)) << id << " does not follow the selection";
    // The optional third argument names items with their new state. Nothing is sent to a page item
    // that isn't named, which is why export_scan has just two calls below: false on storing, true
    // here.
    state.update(false, false, {{"export_scan", true}, {"compare_with", true}});
    state.update(false, false, {{"compare_with", false}});
    EXPECT_TRUE(state.enabled("export_scan")) << "kept while not named";
    EXPECT_FALSE(state.enabled("compare_previous"));
    EXPECT_FALSE(state.enabled("compare_with"));
    EXPECT_EQ(items["export_scan"]->calls, (std::vector<bool>{false, true}));
    EXPECT_EQ(items["compare_with"]->calls, (std::vector<bool>{false, true, false}));
}

TEST(AppMenuStateTest, ItemsWithoutAHandleRecordTheStateAndGetItWhenStored) {
    AppMenuState state;
    // The state is recorded even without handles, so store() below hands "open" the value true
    // instead of the initial false.
    state.update(true, true);  // before the menu exists: nothing to call, nothing fails
    auto open = std::make_shared<FakeItem>();
    state.store("open", open);
    EXPECT_EQ(open->calls, std::vector<bool>{true});
    auto other = std::make_shared<FakeItem>();
    state.store("scan_home", other);  // not an item that follows the selection
    state.update(false, false);
    EXPECT_TRUE(other->calls.empty());
    EXPECT_EQ(open->calls, (std::vector<bool>{true, false}));
}

TEST(AppMenuStateTest, UpdateMenuStateAnswersNullAndChecksItsArguments) {
    AppMenuState menu;
    ScanResultState scan;
    test::RecordingSink sink;
    struct NoTrash : TrashService {
        std::optional<std::string> check(const std::string&) override { return std::nullopt; }
        std::optional<std::string> trash(const std::string&) override { return "unused"; }
    } trash;
    // The handler reaches the menu through this pointer, so the checks below read the command's
    // effect straight from menu. The headless environment leaves the pointer out.
    CommandEnv env{scan, sink, trash, nullptr, &menu};
    CommandEnv headless{scan, sink, trash, nullptr};
    CommandRegistry registry;
    register_core_commands(registry);
    TaskPool pool;
    CommandHandler handler(registry, env, pool);
    CommandHandler without_menu(registry, headless, pool);

    auto call = [](CommandHandler& h, const Json& args) {
        // The callback writes to this local by reference, so it has to run before handle()
        // returns. The check after it is non-fatal because a fatal gtest assertion can't be used
        // in a function that returns a value; the fallback result covers a missing reply.
        std::optional<CommandResult> reply;
        h.handle("update_menu_state", args, [&](CommandResult r) { reply = std::move(r); });
        EXPECT_TRUE(reply.has_value()) << "a main-thread command answers at once";
        return reply.value_or(CommandResult::failure(ErrorCode::Internal, "no reply"));
    };
    for (int i = 0; i < 2; ++i) {  // the same values twice change nothing
        auto r = call(handler, {{"hasSelection", true}, {"hasSingleSelection", false}});
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r.value(), Json(nullptr));
        EXPECT_TRUE(menu.enabled("move_to_trash"));
        EXPECT_FALSE(menu.enabled("open"));
    }
    EXPECT_EQ(call(without_menu, {{"hasSelection", true}, {"hasSingleSelection", true}}).value(), Json(nullptr));

    // Each item by id: named items take their state, the rest follow the two flags, odd entries are ignored.
    auto r =
        call(handler,
             {{"hasSelection", true},
              {"hasSingleSelection", true},
              {"enabled", {{"move_to_trash", false}, {"quick_view", false}, {"reveal", "yes"}, {"scan_home", false}}}});
    ASSERT_TRUE(r.has_value());
    // Both flags are true, which alone would enable all of these items. The named false values win
    // for move_to_trash and quick_view, while "yes" is no boolean, so reveal falls back to the
    // flag and stays on.
    EXPECT_FALSE(menu.enabled("move_to_trash"));
    EXPECT_FALSE(menu.enabled("quick_view"));
    EXPECT_TRUE(menu.enabled("open"));
    EXPECT_TRUE(menu.enabled("reveal"));
    EXPECT_TRUE(menu.enabled("copy_path"));
    // A null "enabled" counts as not given. The earlier override isn't remembered either:
    // move_to_trash comes back on because hasSelection is true again.
    EXPECT_EQ(call(handler, {{"hasSelection", true}, {"hasSingleSelection", false}, {"enabled", nullptr}}).value(),
              Json(nullptr));
    EXPECT_TRUE(menu.enabled("move_to_trash"));
    EXPECT_FALSE(menu.enabled("quick_view"));
    // Odd entries inside "enabled" are skipped, but a value that is neither an object nor null
    // fails the whole call.
    EXPECT_FALSE(call(handler, {{"hasSelection", true}, {"hasSingleSelection", true}, {"enabled", true}}).has_value());

    // Keys are matched with exact case: the lower-case s in "hasSingleselection" makes the
    // required key count as missing.
    auto bad = call(handler, {{"hasSelection", true}, {"hasSingleselection", true}});
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), "Invalid arguments for command update_menu_state: missing required key hasSingleSelection");
    // The two flags aren't converted from other types, so "yes" is an error here, unlike inside
    // "enabled", where it is ignored.
    bad = call(handler, {{"hasSelection", "yes"}, {"hasSingleSelection", true}});
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), "Invalid arguments for command update_menu_state: key hasSelection must be a boolean");
    EXPECT_TRUE(menu.enabled("move_to_trash")) << "a rejected call leaves the state alone";
    // State flows one way, from the UI to the menu: neither the accepted nor the rejected calls
    // emit an event back.
    EXPECT_TRUE(sink.events().empty());
}

}  // namespace
}  // namespace kelvara::host
