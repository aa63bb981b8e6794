#pragma once
// What the desktop asks of the page's look: a text size and high contrast. The rules live here, away from
// GTK, so they can be checked without a display.
#include <optional>
#include <string>
#include <string_view>

namespace kelvara::host {

// The text scale of the desktop: `xft_dpi` is GtkSettings' gtk-xft-dpi (1024ths of a dot per inch, 0 or
// less when unset, taken as 96) times GDK_DPI_SCALE when that is a positive number, over 96. Kept within
// [kMinTextScale, kMaxTextScale] so a stray setting cannot make the window unusable.
inline constexpr double kMinTextScale = 0.5;
inline constexpr double kMaxTextScale = 3.0;
double text_scale(int xft_dpi, const char* dpi_scale_env);

// True for the GTK themes made for high contrast: "HighContrast" and "HighContrastInverse", also with a
// ":dark" style variant as GTK_THEME writes it.
bool is_high_contrast_theme(std::string_view theme_name);

// The script that writes the contrast mark on the page's document element: data-contrast="more", or none.
std::string contrast_mark_script(bool high_contrast);

}  // namespace kelvara::host
