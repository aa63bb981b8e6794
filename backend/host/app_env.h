#pragma once
// Build settings and the facts about the environment that commands and start-up ask for.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelvara::host {

inline constexpr std::string_view kProductName = "Kelvara";
inline constexpr std::string_view kVersion = "2026.7.1-beta";
inline constexpr std::string_view kReleaseName = "kelvara@2026.7.1-beta";
inline constexpr std::string_view kAppId = "app.kelvara.Kelvara";
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr int kWindowWidth = 1020;
inline constexpr int kWindowHeight = 720;

// True when APP_SANDBOX_CONTAINER_ID is set to valid UTF-8 text (the empty text included).
bool is_sandboxed();

// "beta" when the store receipt two levels above the executable mentions "ProductionSandbox", else
// "production". On Linux the receipt is normally absent.
std::string get_sentry_environment(const std::filesystem::path& executable);
std::string get_sentry_environment();  // for the running executable

// Sandbox rules of the file actions (plain lower-case text tests, no path normalisation).
bool is_protected_from_trash(std::string_view path);
bool sandbox_allows_reading(std::string_view path);

bool is_valid_utf8(std::string_view text);
// Text from the file system: invalid UTF-8 becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace kelvara::host
