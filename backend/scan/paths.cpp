/*
 * Builds and takes apart path text without touching the disk. last_component does the trimming,
 * and the node name functions fall back to the whole path where it finds no name.
 */
#include "paths.h"

#include "utf8.h"

namespace kelvara {

std::string join_path(std::string_view parent, std::string_view name) {
    std::string out;
    out.reserve(parent.size() + 1 + name.size());
    out.append(parent);
    if (out.empty() || out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

bool last_component(std::string_view p, std::string_view& out) {
    // Trailing "/" and "/." do not make a component of their own ("a/b/" and "a/b/." name b).
    for (;;) {
        while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
        // Only the "." goes here and the next turn strips the slash before it: "a/b/." becomes
        // "a/b/", then "a/b", while "/." ends as "/" and has no name.
        if (p.size() >= 2 && p.substr(p.size() - 2) == "/.") {
            p.remove_suffix(1);
            continue;
        }
        break;
    }
    if (p.empty() || p == "/" || p == ".") return false;
    auto slash = p.rfind('/');
    std::string_view last = slash == std::string_view::npos ? p : p.substr(slash + 1);
    if (last == ".." || last.empty()) return false;
    out = last;
    return true;
}

std::string_view raw_node_name(std::string_view path) {
    std::string_view last;
    return last_component(path, last) ? last : path;
}

std::string node_name_for_path(std::string_view path) { return lossy_utf8(raw_node_name(path)); }

}  // namespace kelvara
