#pragma once
// The native menu bar built from the plain description (app_menu.h), and the rule that a focused text
// field in the page keeps its editing keys (Ctrl+A, Ctrl+BackSpace) even where the menu claims them too.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "menu/menu_state.h"
#include "scan/events.h"

namespace kelvara::host {

// Builds the menu bar with its accelerators on `window`, stores the handles of the items that follow the
// selection in `state`, and makes every choice emit its event through `events`. Quit closes the window.
// Returns the bar, not yet packed into the window.
GtkWidget* build_menu_bar(GtkWindow* window, AppMenuState& state, EventSink& events);

// Lets the page report whether a text field has the focus and, while one has, hands the field keys of
// the menu to the view before the menu sees them. Call before the page starts loading; `content` is the
// view's user content manager.
void keep_field_keys_in_fields(GtkWindow* window, WebKitWebView* view, WebKitUserContentManager* content);

}  // namespace kelvara::host
