#include "menu/menu_state.h"

#include <exception>

#include "menu/app_menu.h"

namespace kelvara::host {

AppMenuState::AppMenuState() {
    for (size_t i = 0; i < kItems.size(); ++i) {
        const MenuEntry* entry = find_menu_entry(kItems[i]);
        slots_[i].enabled = entry != nullptr && entry->enabled;
    }
}

AppMenuState::Slot* AppMenuState::slot(std::string_view id) {
    for (size_t i = 0; i < kItems.size(); ++i) {
        if (kItems[i] == id) return &slots_[i];
    }
    return nullptr;
}

const AppMenuState::Slot* AppMenuState::slot(std::string_view id) const {
    return const_cast<AppMenuState*>(this)->slot(id);
}

void AppMenuState::store(std::string_view id, const std::shared_ptr<MenuItemHandle>& handle) {
    Slot* s = slot(id);
    if (s == nullptr) return;
    bool enabled;
    {
        std::lock_guard lock(s->mu);
        s->handle = handle;
        enabled = s->enabled;
    }
    if (handle) handle->set_enabled(enabled);
}

void AppMenuState::update(bool has_selection, bool has_single_selection,
                          const std::map<std::string, bool, std::less<>>& named) {
    for (size_t i = 0; i < kItems.size(); ++i) {
        const auto given = named.find(kItems[i]);
        const bool enabled = given != named.end()           ? given->second
                             : kItems[i] == "move_to_trash" ? has_selection
                                                            : has_single_selection;
        std::shared_ptr<MenuItemHandle> handle;
        {
            // The lock covers only the copy: the toolkit is never called while it is held.
            std::lock_guard lock(slots_[i].mu);
            slots_[i].enabled = enabled;
            handle = slots_[i].handle;
        }
        if (!handle) continue;
        try {
            handle->set_enabled(enabled);
        } catch (const std::exception&) {
            // A menu that cannot take the state keeps its old one; the command still succeeds.
        }
    }
}

bool AppMenuState::enabled(std::string_view id) const {
    const Slot* s = slot(id);
    if (s == nullptr) return false;
    std::lock_guard lock(s->mu);
    return s->enabled;
}

}  // namespace kelvara::host
