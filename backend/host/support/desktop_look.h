#pragma once
// What the desktop asks of the page's look: high contrast. The rules live here, away from GTK, so they can
// be checked without a display.
#include <string>
#include <string_view>

namespace kelvara::host {

// True for the GTK themes made for high contrast: "HighContrast" and "HighContrastInverse", also with a
// ":dark" style variant as GTK_THEME writes it.
bool is_high_contrast_theme(std::string_view theme_name);

// The script that writes the contrast mark on the page's document element: data-contrast="more", or none.
std::string contrast_mark_script(bool high_contrast);

}  // namespace kelvara::host
