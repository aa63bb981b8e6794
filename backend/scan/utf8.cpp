#include "utf8.h"

#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace kelvara {

namespace {
// Reads the UTF-8 sequence at s[i]: how many bytes it spans, and whether they form one valid character.
// An invalid sequence spans the longest prefix of a valid one (at least one byte), so that it becomes a
// single U+FFFD as in the usual lossy decoders.
std::size_t utf8_sequence(const unsigned char* s, std::size_t i, std::size_t n, bool& valid) {
    unsigned char c = s[i];
    valid = true;
    if (c < 0x80) return 1;
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) {
        len = 3;
        lo = 0xA0;
    } else if (c >= 0xE1 && c <= 0xEC) len = 3;
    else if (c == 0xED) {
        len = 3;
        hi = 0x9F;
    } else if (c >= 0xEE && c <= 0xEF) len = 3;
    else if (c == 0xF0) {
        len = 4;
        lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else if (c == 0xF4) {
        len = 4;
        hi = 0x8F;
    } else {
        valid = false;
        return 1;
    }
    std::size_t k = 1;
    if (i + k < n && s[i + k] >= lo && s[i + k] <= hi) {
        ++k;
        while (k < len && i + k < n && (s[i + k] & 0xC0) == 0x80) ++k;
    }
    valid = k == len;
    return k;
}
}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size(), i = 0;
    while (i < n) {
        // Names are mostly ASCII: eight bytes at a time while none has its high bit set.
        if (n - i >= 8) {
            std::uint64_t w;
            std::memcpy(&w, s + i, 8);
            if ((w & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        bool valid;
        i += utf8_sequence(s, i, n, valid);
        if (!valid) return false;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size(), i = 0;
    std::string out;
    out.reserve(n + 8);
    while (i < n) {
        bool valid;
        std::size_t l = utf8_sequence(s, i, n, valid);
        if (valid) out.append(bytes.substr(i, l));
        else out.append("\xEF\xBF\xBD");
        i += l;
    }
    return out;
}

bool reads_as(std::string_view raw, std::string_view text) {
    if (raw == text) return true;
    // Only a text with U+FFFD can stand for bytes that are not UTF-8.
    if (text.find(kReplacementChar) == std::string_view::npos || is_valid_utf8(raw)) return false;
    return lossy_utf8(raw) == text;
}

std::string base64_of(std::string_view bytes) {
    gchar* enc = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out(enc);
    g_free(enc);
    return out;
}

std::optional<std::string> from_base64(std::string_view text) {
    // GLib's decoder skips what is not Base64; a path's bytes must come whole, so the form is checked first:
    // groups of four from the alphabet, with "=" only to close the last group.
    if (text.size() % 4 != 0) return std::nullopt;
    const std::size_t body = text.find_last_not_of('=') + 1;
    if (text.size() - body > 2) return std::nullopt;
    for (std::size_t i = 0; i < body; ++i) {
        const char c = text[i];
        if (!g_ascii_isalnum(c) && c != '+' && c != '/') return std::nullopt;
    }
    if (text.empty()) return std::string();
    const std::string copy(text);
    gsize len = 0;
    guchar* dec = g_base64_decode(copy.c_str(), &len);
    std::string out(reinterpret_cast<const char*>(dec), len);
    g_free(dec);
    return out;
}

std::string debug_quoted(std::string_view bytes) {
    std::string text = lossy_utf8(bytes);
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char hex[12];
                    std::snprintf(hex, sizeof hex, "\\u{%x}", c);
                    out += hex;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

}  // namespace kelvara
