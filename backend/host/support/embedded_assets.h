#pragma once
// Files compressed with Brotli at build time and linked into the executable.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelvara::host {

struct EmbeddedAsset {
    std::string_view path;  // relative, "/"-separated, e.g. "index.html", "assets/index-3f2a.js"
    std::string_view content_type;
    const char* data;  // Brotli stream
    std::size_t size;
    std::size_t original_size;
};

std::span<const EmbeddedAsset> ui_assets();    // the built UI (ui/dist)
std::span<const EmbeddedAsset> icon_assets();  // application icons from assets/

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path);
std::optional<std::string> decompress(const EmbeddedAsset& asset);

}  // namespace kelvara::host
