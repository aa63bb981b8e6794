/*
 * Keeps a recorded enabled state for a fixed set of menu items and passes it to their native
 * handles. The states start from the menu definition, and updates may come before a handle exists:
 * the state is then only recorded, and storing the handle later applies it. Each slot has its own
 * mutex for its handle and state, and it is released before the handle is called.
 */
#include "menu/menu_state.h"

#include <algorithm>
#include <exception>

#include "menu/app_menu.h"

namespace kelvara::host {

namespace {
// Slots hold kItems first, then kPageItems.
std::string_view slot_id(std::size_t i) {
    // With five entries in kItems, slot 5 is kPageItems[0], "export_scan". update() tells the two
    // groups apart by the same boundary.
    return i < AppMenuState::kItems.size() ? AppMenuState::kItems[i]
                                           : AppMenuState::kPageItems[i - AppMenuState::kItems.size()];
}
}  // namespace

AppMenuState::AppMenuState() {
    for (size_t i = 0; i < slots_.size(); ++i) {
        const MenuEntry* entry = find_menu_entry(slot_id(i));
        // An id that the menu bar does not contain starts disabled instead of failing.
        slots_[i].enabled = entry != nullptr && entry->enabled;
    }
}

bool AppMenuState::is_driven(std::string_view id) {
    return std::find(kItems.begin(), kItems.end(), id) != kItems.end() ||
           std::find(kPageItems.begin(), kPageItems.end(), id) != kPageItems.end();
}

AppMenuState::Slot* AppMenuState::slot(std::string_view id) {
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (slot_id(i) == id) return &slots_[i];
    }
    return nullptr;
}

const AppMenuState::Slot* AppMenuState::slot(std::string_view id) const {
    // Shares the search with the other overload, which only computes an address and changes
    // nothing.
    return const_cast<AppMenuState*>(this)->slot(id);
}

void AppMenuState::store(std::string_view id, const std::shared_ptr<MenuItemHandle>& handle) {
    Slot* s = slot(id);
    if (s == nullptr) return;
    bool enabled;
    {
        // The handle is stored and the state read under one lock, so an update made before this
        // point is included in what the new handle receives.
        std::lock_guard lock(s->mu);
        s->handle = handle;
        enabled = s->enabled;
    }
    if (handle) handle->set_enabled(enabled);
}

void AppMenuState::apply(Slot& s, bool enabled) {
    std::shared_ptr<MenuItemHandle> handle;
    {
        // The lock covers only the copy: the toolkit is never called while it is held.
        std::lock_guard lock(s.mu);
        s.enabled = enabled;
        handle = s.handle;
    }
    if (!handle) return;
    try {
        handle->set_enabled(enabled);
    } catch (const std::exception&) {
        // A menu that cannot take the state keeps its old one; the command still succeeds.
    }
}

void AppMenuState::update(bool has_selection, bool has_single_selection,
                          const std::map<std::string, bool, std::less<>>& named) {
    for (size_t i = 0; i < slots_.size(); ++i) {
        const std::string_view id = slot_id(i);
        const auto given = named.find(id);
        // Page items change only when named; without this early continue they would fall through
        // to the selection rule below.
        if (i >= kItems.size()) {
            if (given != named.end()) apply(slots_[i], given->second);
            continue;
        }
        // A named state wins over the flags. With three items selected and none named,
        // has_selection is true and has_single_selection false, so "move_to_trash" is enabled and
        // "open" is not.
        const bool enabled = given != named.end()    ? given->second
                             : id == "move_to_trash" ? has_selection
                                                     : has_single_selection;
        apply(slots_[i], enabled);
    }
}

bool AppMenuState::enabled(std::string_view id) const {
    const Slot* s = slot(id);
    if (s == nullptr) return false;
    std::lock_guard lock(s->mu);
    return s->enabled;
}

}  // namespace kelvara::host
