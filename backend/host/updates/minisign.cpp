/*
 * Turns the text forms of a minisign key and signature into fixed-size byte arrays and checks a
 * package on disk against them. Both parsers trim the text, undo an outer Base64 layer where there
 * is one, split the result into lines and decode the lines that hold bytes, so malformed input
 * fails before any cryptography runs. verify_file takes the parsed pair, compares key ids, checks
 * the signature over the package and last the one over the trusted comment. Calls share nothing
 * but the one-time start of libsodium.
 */
#include "updates/minisign.h"

#include <sodium.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace kelvara::updates {

namespace {

// The function-local static runs sodium_init once, even when several threads arrive together, and
// keeps the result. libsodium returns 0 on the first start, 1 when it was already running and -1
// on failure, so 0 and 1 both count as ready.
bool init_sodium() {
    static const bool ok = sodium_init() >= 0;
    return ok;
}

std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
    // Nothing to decode; libsodium must not be handed the null buffers of empty input.
    if (text.empty()) return std::vector<std::uint8_t>();
    // Four Base64 characters give at most three bytes, so a buffer as long as the text always
    // suffices; resize(len) cuts it down later.
    std::vector<std::uint8_t> out(text.size());
    std::size_t len = 0;
    const char* end = nullptr;
    // No characters are ignored, so a space or line break inside the text stops the decoder. Since
    // an end pointer is passed, libsodium reports where it stopped instead of failing on
    // leftovers; comparing that with the end of the text is what rejects "QUJD!".
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(len);
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    while (!s.empty() && (s.front() == '\n' || s.front() == '\r' || s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

// The views point into `text`, which must outlive them. A final newline adds no empty line ("a\n"
// gives one line), but blank lines in between are kept, so indexes match line positions.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// A file given either as its text or as Base64 of its text.
std::optional<std::string> file_text(std::string_view text) {
    text = trim(text);
    if (text.starts_with(kUntrusted)) return std::string(text);
    auto bytes = from_base64(text);
    if (!bytes) return std::nullopt;
    std::string decoded(bytes->begin(), bytes->end());
    // Base64 that decodes to something other than a minisign file is refused here. The prefix is
    // looked for in a trimmed view, while the decoded text is returned untrimmed.
    if (!trim(decoded).starts_with(kUntrusted)) return std::nullopt;
    return decoded;
}

}  // namespace

std::string key_id_hex(const std::array<std::uint8_t, 8>& id) {
    // As minisign prints it, so the two can be compared by eye: the id read as a little-endian 64-bit number,
    // in upper-case hex.
    std::uint64_t n = 0;
    // Starts at the last byte, the most significant one: 01 02 03 04 05 06 07 08 becomes
    // 0x0807060504030201 and prints as 807060504030201, since leading zeros are not padded.
    for (int i = 7; i >= 0; --i) n = (n << 8) | id[static_cast<std::size_t>(i)];
    // Sixteen hex digits for 64 bits, plus the terminating zero.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%" PRIX64, n);
    return buf;
}

Expected<PublicKey> parse_public_key(std::string_view text) {
    text = trim(text);
    std::string_view key_line = text;
    std::string decoded;
    // A bare key line is 42 bytes, so 56 Base64 characters, while an encoded key file is much
    // longer (152). The limit of 60 tells the two apart before anything is decoded.
    if (!text.starts_with(kUntrusted) && text.size() > 60) {
        auto file = file_text(text);
        if (!file)
            return Expected<PublicKey>::failure(ErrorCode::UpdateFailed,
                                                "Invalid update public key: not Base64 of a minisign key file");
        decoded = std::move(*file);
        // From here `text`, and later `key_line`, view `decoded`, which is why that string is
        // declared at function scope.
        text = decoded;
    }
    if (text.starts_with(kUntrusted)) {
        auto ls = lines(text);
        if (ls.size() < 2)
            return Expected<PublicKey>::failure(ErrorCode::UpdateFailed,
                                                "Invalid update public key: the key line is missing");
        key_line = trim(ls[1]);
    }
    auto bytes = from_base64(key_line);
    // The layout is 2 algorithm bytes, 8 of key id and 32 of key. The size test comes first, so
    // the indexing and both copies below stay inside the buffer.
    if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
        return Expected<PublicKey>::failure(ErrorCode::UpdateFailed,
                                            "Invalid update public key: not an Ed25519 minisign key");
    }
    PublicKey key;
    std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
    std::memcpy(key.key.data(), bytes->data() + 10, 32);
    return key;
}

Expected<Signature> parse_signature(std::string_view text) {
    auto fail = [](const char* why) {
        return Expected<Signature>::failure(ErrorCode::UpdateFailed, std::string("Invalid update signature: ") + why);
    };
    auto file = file_text(text);
    if (!file) return fail("not a minisign signature");
    auto ls = lines(*file);
    if (ls.size() < 4) return fail("the signature file is incomplete");
    if (!ls[0].starts_with(kUntrusted)) return fail("the first line is not an untrusted comment");
    auto sig = from_base64(trim(ls[1]));
    // 2 algorithm bytes, 8 of key id and 64 of signature.
    if (!sig || sig->size() != 74) return fail("the signature line is malformed");
    Signature out;
    if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
        out.prehashed = true;
    } else if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
        out.prehashed = false;
    } else {
        return fail("unknown signature algorithm");
    }
    std::memcpy(out.key_id.data(), sig->data() + 2, 8);
    std::memcpy(out.signature.data(), sig->data() + 10, 64);
    if (!ls[2].starts_with(kTrusted)) return fail("the trusted comment is missing");
    // Kept byte for byte, without trimming, because the global signature covers exactly this text;
    // dropping a trailing space would make verification fail.
    out.trusted_comment = std::string(ls[2].substr(kTrusted.size()));
    auto global = from_base64(trim(ls[3]));
    if (!global || global->size() != 64) return fail("the global signature is malformed");
    std::memcpy(out.global_signature.data(), global->data(), 64);
    return out;
}

std::optional<std::string> verify_file(const PublicKey& key, const Signature& sig, const std::filesystem::path& file) {
    if (!init_sodium()) return "Signature verification failed: libsodium could not start";
    // Compared before the file is opened, so a package signed with another key gets a message
    // naming both ids rather than a plain mismatch.
    if (sig.key_id != key.key_id) {
        return "Signature verification failed: signed by key " + key_id_hex(sig.key_id) + ", expected " +
               key_id_hex(key.key_id);
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return "Signature verification failed: cannot read the package";
    int ok = -1;
    if (sig.prehashed) {
        crypto_generichash_state state;
        crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
        std::vector<char> buf(1 << 16);
        // The last read normally comes up short and sets the fail bit, yet gcount still tells how
        // many bytes arrived. They are hashed before the loop condition ends the loop, so the tail
        // of the file is not lost.
        while (in) {
            in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
            const auto n = in.gcount();
            if (n > 0)
                crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buf.data()),
                                          static_cast<unsigned long long>(n));
        }
        if (in.bad()) return "Signature verification failed: cannot read the package";
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash_final(&state, hash, sizeof hash);
        ok = crypto_sign_verify_detached(sig.signature.data(), hash, sizeof hash, key.key.data());
    } else {
        // The legacy form signs the file's bytes themselves, so the whole package has to be in
        // memory at once.
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) return "Signature verification failed: cannot read the package";
        ok = crypto_sign_verify_detached(sig.signature.data(), bytes.data(), bytes.size(), key.key.data());
    }
    if (ok != 0) return std::string("Signature verification failed: the package does not match its signature");
    // The signed message is the 64 signature bytes followed by the comment text. This ties the
    // comment to this one signature, so a comment taken from another signature file does not pass.
    std::vector<unsigned char> signed_comment(sig.signature.begin(), sig.signature.end());
    signed_comment.insert(signed_comment.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
    if (crypto_sign_verify_detached(sig.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                    key.key.data()) != 0) {
        return std::string("Signature verification failed: the trusted comment was altered");
    }
    return std::nullopt;
}

}  // namespace kelvara::updates
