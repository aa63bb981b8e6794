#include "support/desktop_look.h"

#include <algorithm>
#include <cmath>

#include <glib.h>

namespace kelvara::host {

double text_scale(int xft_dpi, const char* dpi_scale_env) {
    constexpr double kBaseDpi = 96.0;
    double dpi = xft_dpi > 0 ? xft_dpi / 1024.0 : kBaseDpi;
    if (dpi_scale_env != nullptr && *dpi_scale_env != '\0') {
        char* end = nullptr;
        const double factor = g_ascii_strtod(dpi_scale_env, &end);
        // Read as GTK reads it, whatever the locale's decimal sign; what is not a positive number is ignored.
        if (end != dpi_scale_env && std::isfinite(factor) && factor > 0) dpi *= factor;
    }
    return std::clamp(dpi / kBaseDpi, kMinTextScale, kMaxTextScale);
}

bool is_high_contrast_theme(std::string_view theme_name) {
    const std::string_view name = theme_name.substr(0, theme_name.find(':'));
    return name == "HighContrast" || name == "HighContrastInverse";
}

std::string contrast_mark_script(bool high_contrast) {
    return high_contrast ? "document.documentElement.dataset.contrast = 'more';"
                         : "delete document.documentElement.dataset.contrast;";
}

}  // namespace kelvara::host
