/*
 * Looks up an embedded file by exact path, treating an entry with null data as absent, and unpacks
 * it in one call.
 */
#include "support/embedded_assets.h"

#include <brotli/decode.h>

namespace kelvara::host {

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path) {
    for (const auto& a : table) {
        if (a.data != nullptr && a.path == path) return &a;
    }
    return nullptr;
}

// The recorded size sets the buffer, so a stream that unpacks to more or less fails.
std::optional<std::string> decompress(const EmbeddedAsset& asset) {
    std::string out(asset.original_size, '\0');
    size_t out_size = out.size();
    if (BrotliDecoderDecompress(asset.size, reinterpret_cast<const uint8_t*>(asset.data), &out_size,
                                reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
        out_size != asset.original_size) {
        return std::nullopt;
    }
    return out;
}

}  // namespace kelvara::host
