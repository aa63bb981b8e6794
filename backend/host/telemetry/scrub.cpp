/*
 * Replaces paths, the home folder and the user name in report texts with placeholders. scrub_event
 * first shortens module paths to file names and then sends every string value through scrub_text.
 * That function copies the text while swapping out whatever looks like a path, then searches the
 * copy for the home folder and last for the user name; this order matters, since each step relies
 * on what the one before left.
 */
#include "telemetry/scrub.h"

#include <glib.h>

namespace kelvara::host::telemetry {

Identity current_identity() {
    Identity who;
    // A null from GLib leaves the field empty, and scrub_text skips its search for an empty field.
    if (const char* home = g_get_home_dir()) who.home = home;
    if (const char* user = g_get_user_name()) who.user = user;
    return who;
}

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes from 0x80 up belong to non-ASCII UTF-8 characters and count as part of a word, so the user
// "jos" is not cut out of "josé".
bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// A path may begin after these (or at the start): never inside a word, a number or a URL.
bool opens_path(char c) {
    return is_space(c) || c == '(' || c == '[' || c == '{' || c == '<' || c == '=' || c == ',' || c == '\'' ||
           c == '"' || c == '`';
}

bool path_start_at(std::string_view s, std::size_t i) {
    // i must lie inside s. "and/or" fails because a letter precedes the slash, while "=/etc/x"
    // passes at index 1.
    if (i > 0 && !opens_path(s[i - 1])) return false;
    if (s[i] == '~') return i + 1 < s.size() && s[i + 1] == '/';
    if (s[i] != '/') return false;
    // A lone "/" (the root, or a slash between words) says nothing about the user.
    return i + 1 < s.size() && !is_space(s[i + 1]) && s[i + 1] != '/';
}

// Where an unquoted path ends: a quote or closing bracket, a line end, "; ", ", " or ": " (the separator
// before an error reason). Spaces alone do not end it: folder names have spaces.
std::size_t path_end(std::string_view s, std::size_t i, char quote, bool url = false) {
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (url && is_space(c)) return i;  // a URL has its spaces encoded
        // Inside quotes only the same quote or a line end stops the path, so commas, brackets and
        // semicolons in a folder name are swallowed with it.
        if (quote != 0) {
            if (c == quote || c == '\n') return i;
            continue;
        }
        if (c == '\n' || c == '\r' || c == '\t' || c == '"' || c == '\'' || c == '`' || c == ')' || c == ']' ||
            c == '}' || c == '>' || c == ';') {
            return i;
        }
        // A colon or comma within a name does not end it: "/tmp/a:b: denied" is taken up to the
        // second colon, which leaves ": denied" in the text.
        if ((c == ':' || c == ',') && (i + 1 == s.size() || s[i + 1] == ' ')) return i;
    }
    return i;
}

void replace_all(std::string& s, std::string_view what, std::string_view with) {
    if (what.empty()) return;
    // The search resumes behind the inserted text, so a replacement is never searched again.
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size())) {
        s.replace(at, what.size(), with);
    }
}

void replace_word(std::string& s, std::string_view word, std::string_view with) {
    // word must not be empty, or a failed match would never move on; scrub_text asks for at least
    // two characters. With "ann", "ann:" is replaced and "annex" is skipped.
    for (std::size_t at = s.find(word); at != std::string::npos; at = s.find(word, at)) {
        const bool starts = at == 0 || !is_word_char(s[at - 1]);
        const bool ends = at + word.size() == s.size() || !is_word_char(s[at + word.size()]);
        if (starts && ends) {
            s.replace(at, word.size(), with);
            at += with.size();
        } else {
            at += word.size();
        }
    }
}

}  // namespace

std::string scrub_text(std::string_view text, const Identity& who) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text.substr(i, 7) == "file://" && (i == 0 || opens_path(text[i - 1]))) {
            const char quote =
                i > 0 && (text[i - 1] == '"' || text[i - 1] == '\'' || text[i - 1] == '`') ? text[i - 1] : 0;
            out += kPathPlaceholder;
            i = path_end(text, i, quote, true);
            continue;
        }
        if (path_start_at(text, i)) {
            // The quote before the path, or 0 for none, tells path_end what closes it. The closing
            // quote itself is copied afterwards, so open "/a b/c" failed becomes open "<path>"
            // failed.
            const char quote =
                i > 0 && (text[i - 1] == '"' || text[i - 1] == '\'' || text[i - 1] == '`') ? text[i - 1] : 0;
            out += kPathPlaceholder;
            i = path_end(text, i, quote);
            continue;
        }
        out += text[i++];
    }
    // Catches the home folder where no path may open: with home "/home/ann", "x:/home/ann/f"
    // becomes "x:<path>/f". It has to precede the user name, whose replacement would break up the
    // home path. A home of just "/" is left out, as it would match every slash.
    if (who.home.size() > 1) replace_all(out, who.home, kPathPlaceholder);
    if (who.user.size() >= 2 && who.user != "root") replace_word(out, who.user, kUserPlaceholder);
    return out;
}

namespace {

std::string file_name(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void keep_file_name(Json& object, const char* key) {
    auto it = object.find(key);
    if (it != object.end() && it->is_string()) *it = file_name(it->get<std::string>());
}

void scrub_strings(Json& value, const Identity& who) {
    if (value.is_string()) {
        value = scrub_text(value.get_ref<const std::string&>(), who);
    } else if (value.is_array() || value.is_object()) {
        for (auto& child : value) scrub_strings(child, who);
    }
}

}  // namespace

void scrub_event(Json& event, const Identity& who) {
    // Has to run before scrub_strings, which would turn the whole path into a placeholder.
    // "/usr/lib/libc.so.6" is cut to "libc.so.6", which no longer opens like a path and so
    // survives.
    if (auto meta = event.find("debug_meta"); meta != event.end() && meta->contains("images")) {
        for (auto& image : (*meta)["images"]) {
            keep_file_name(image, "code_file");
            keep_file_name(image, "debug_file");
        }
    }
    if (auto exc = event.find("exception"); exc != event.end() && exc->contains("values")) {
        for (auto& value : (*exc)["values"]) {
            // Asked first because operator[] would add an empty "stacktrace" to a value that has
            // none.
            if (!value.contains("stacktrace")) continue;
            for (auto& frame : value["stacktrace"]["frames"]) keep_file_name(frame, "package");
        }
    }
    // Object keys are ours; only values can carry the user's data.
    scrub_strings(event, who);
}

}  // namespace kelvara::host::telemetry
