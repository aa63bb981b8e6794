/*
 * Parses version texts into three numbers and a list of pre-release identifiers, and orders two
 * parsed versions. The parser peels the text from the outside in: a leading "v", then build
 * metadata, then the pre-release, until only the three numbers remain. compare relies on what the
 * parser refuses, above all leading zeros, so a SemVer filled in by hand has to keep the same
 * rules.
 */
#include "updates/semver.h"

#include <charconv>

namespace kelvara::updates {

namespace {

bool is_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool is_identifier(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!ok) return false;
    }
    return true;
}

// "0" passes and "01" does not. A value above the 64-bit range makes from_chars report an error,
// so it yields nullopt instead of wrapping.
std::optional<std::uint64_t> number(std::string_view s) {
    if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Returns at least one element and keeps empty ones: "1..2" gives "1", "" and "2". That is how the
// callers notice doubled or trailing dots.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const auto at = s.find(sep, start);
        out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return out;
        start = at + 1;
    }
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
    // Cut off before the dash is looked for, since metadata may contain dashes itself: in
    // "1.2.3+a-b" the "b" is no pre-release.
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        for (auto id : split(text.substr(plus + 1), '.')) {
            if (!is_identifier(id)) return std::nullopt;
        }
        text = text.substr(0, plus);
    }
    std::string_view pre;
    // The first dash separates; later ones belong to the identifiers, so "1.0.0-rc-1" has the
    // single identifier "rc-1".
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        pre = text.substr(dash + 1);
        if (pre.empty()) return std::nullopt;
        text = text.substr(0, dash);
    }
    const auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    SemVer v;
    auto maj = number(core[0]), min = number(core[1]), pat = number(core[2]);
    if (!maj || !min || !pat) return std::nullopt;
    v.major = *maj;
    v.minor = *min;
    v.patch = *pat;
    if (!pre.empty()) {
        for (auto id : split(pre, '.')) {
            if (!is_identifier(id)) return std::nullopt;
            // Besides being invalid, "01" would break compare, which takes the longer run of
            // digits for the larger number.
            if (is_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
            v.pre.emplace_back(id);
        }
    }
    return v;
}

int compare(const SemVer& a, const SemVer& b) {
    auto cmp = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
    if (int c = cmp(a.major, b.major)) return c;
    if (int c = cmp(a.minor, b.minor)) return c;
    if (int c = cmp(a.patch, b.patch)) return c;
    // A release outranks any of its pre-releases.
    if (a.pre.empty() || b.pre.empty()) return cmp(a.pre.empty() ? 1 : 0, b.pre.empty() ? 1 : 0);
    for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
        const auto& x = a.pre[i];
        const auto& y = b.pre[i];
        const bool xn = is_digits(x), yn = is_digits(y);
        // Identifiers stay text, so numbers of any length compare without overflow: "2" sorts
        // before "10" because it is shorter, "10" before "12" by text.
        if (xn && yn) {
            // Equal length first: digits without leading zeros compare by length, then text.
            if (int c = cmp(x.size(), y.size())) return c;
            if (int c = x.compare(y)) return c < 0 ? -1 : 1;
        } else if (xn != yn) {
            return xn ? -1 : 1;  // numeric identifiers sort before alphanumeric ones
        } else if (int c = x.compare(y)) {
            return c < 0 ? -1 : 1;
        }
    }
    // All shared identifiers are equal, so the longer list wins: "alpha" sorts before "alpha.1".
    return cmp(a.pre.size(), b.pre.size());
}

}  // namespace kelvara::updates
