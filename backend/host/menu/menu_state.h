#pragma once
// AppMenuState: the menu items whose enabled state the UI drives (by its selection, or item by item), and
// the update_menu_state rule that drives them.
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kelvara::host {

// One native menu item, supplied by the platform layer once the menu exists.
class MenuItemHandle {
public:
    virtual ~MenuItemHandle() = default;
    virtual void set_enabled(bool enabled) = 0;
};

class AppMenuState {
public:
    // Trash follows "anything selected"; the others follow "exactly one item, not the root".
    static constexpr std::array<std::string_view, 5> kItems = {"move_to_trash", "open", "reveal", "quick_view",
                                                               "copy_path"};
    // These follow no selection: each keeps its state until the UI names it.
    static constexpr std::array<std::string_view, 3> kPageItems = {"export_scan", "compare_previous", "compare_with"};

    AppMenuState();

    // Stores the handle of one of kItems or kPageItems (other ids are ignored) and gives it the recorded state.
    void store(std::string_view id, const std::shared_ptr<MenuItemHandle>& handle);

    // Records and applies the state; items without a handle only record it. Never fails. An item named in
    // `enabled` takes that state (the UI decides each item's state); the others follow the two flags.
    void update(bool has_selection, bool has_single_selection,
                const std::map<std::string, bool, std::less<>>& enabled = {});

    // Whether `id` is one of kItems or kPageItems.
    static bool is_driven(std::string_view id);

    // The recorded state of one of kItems or kPageItems; false for other ids.
    bool enabled(std::string_view id) const;

private:
    struct Slot {
        mutable std::mutex mu;
        std::shared_ptr<MenuItemHandle> handle;
        bool enabled = false;
    };
    Slot* slot(std::string_view id);
    const Slot* slot(std::string_view id) const;

    void apply(Slot& s, bool enabled);

    std::array<Slot, kItems.size() + kPageItems.size()> slots_;
};

}  // namespace kelvara::host
