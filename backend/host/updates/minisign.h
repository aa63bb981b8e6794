#pragma once
// minisign signatures checked with libsodium: the key id first, then the file signature (prehashed "ED" or
// legacy "Ed"), then the global signature that binds the trusted comment to it.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "scan/expected.h"

namespace kelvara::updates {

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// Accepts the configuration form (Base64 of the whole two-line public-key file, 152 characters), the
// two-line file itself, or its bare key line.
Expected<PublicKey> parse_public_key(std::string_view text);

struct Signature {
    bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 hash of the file
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// Accepts the text of a .minisig file or its Base64 encoding (the form update feeds carry).
Expected<Signature> parse_signature(std::string_view text);

// nullopt when `file` carries a valid signature by `key`, else why not.
std::optional<std::string> verify_file(const PublicKey& key, const Signature& sig, const std::filesystem::path& file);

// Lowercase hex of a key id, as minisign prints it, for messages.
std::string key_id_hex(const std::array<std::uint8_t, 8>& id);

}  // namespace kelvara::updates
