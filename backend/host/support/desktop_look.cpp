/*
 * Compares the theme name's text before the first colon, case included, with two names, and builds
 * the script that sets or removes the mark.
 */
#include "support/desktop_look.h"

namespace kelvara::host {

bool is_high_contrast_theme(std::string_view theme_name) {
    const std::string_view name = theme_name.substr(0, theme_name.find(':'));
    return name == "HighContrast" || name == "HighContrastInverse";
}

std::string contrast_mark_script(bool high_contrast) {
    return high_contrast ? "document.documentElement.dataset.contrast = 'more';"
                         : "delete document.documentElement.dataset.contrast;";
}

}  // namespace kelvara::host
