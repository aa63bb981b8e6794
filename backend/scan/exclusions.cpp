#include "exclusions.h"

#include <fnmatch.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "utf8.h"

namespace kelvara {

namespace {
// Why a glob cannot be used, or empty when it can. fnmatch itself never refuses a pattern (an open "["
// silently becomes a literal), so the mistakes users make are caught here rather than matching nothing.
std::string glob_problem(std::string_view g) {
    if (g.empty()) return "it is empty";
    for (std::size_t i = 0; i < g.size(); ++i) {
        if (g[i] == '\0') return "it holds a NUL character";
        if (g[i] == '\\') {
            if (i + 1 == g.size()) return "it ends with a lone \"\\\"";
            ++i;
        } else if (g[i] == '[') {
            std::size_t j = i + 1;
            if (j < g.size() && (g[j] == '!' || g[j] == '^')) ++j;
            if (j < g.size() && g[j] == ']') ++j;  // a "]" first in the set is a member
            while (j < g.size() && g[j] != ']') ++j;
            if (j >= g.size()) return "a \"[\" is never closed";
            i = j;
        }
    }
    return {};
}
}  // namespace

Expected<Exclusions> Exclusions::compile(const std::vector<std::string>& patterns) {
    Exclusions ex;
    for (const auto& p : patterns) {
        Rule r;
        std::string_view g = p;
        if (g.size() > 1 && g.back() == '/') {
            r.dirs_only = true;
            g.remove_suffix(1);
        }
        r.on_path = g.find('/') != std::string_view::npos;
        if (r.on_path)
            while (!g.empty() && g.front() == '/') g.remove_prefix(1);
        if (auto why = glob_problem(g); !why.empty())
            return Expected<Exclusions>::failure(ErrorCode::BadArguments,
                                                 "Invalid exclude pattern " + debug_quoted(p) + ": " + why);
        r.glob = std::string(g);
        ex.needs_path_ = ex.needs_path_ || r.on_path;
        ex.rules_.push_back(std::move(r));
    }
    return ex;
}

bool Exclusions::matches(const char* name, const char* rel_path, bool is_dir) const {
    for (const auto& r : rules_) {
        if (r.dirs_only && !is_dir) continue;
        if (fnmatch(r.glob.c_str(), r.on_path ? rel_path : name, 0) == 0) return true;
    }
    return false;
}

Expected<std::vector<std::string>> read_exclude_file(const std::string& path) {
    errno = 0;
    std::ifstream in(path);
    auto fail = [&](int err) {
        return Expected<std::vector<std::string>>::failure(
            ErrorCode::Unreadable,
            "Cannot read exclude file " + debug_quoted(path) + ": " + std::strerror(err ? err : EIO));
    };
    if (!in) return fail(errno);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        out.push_back(line);
    }
    // A folder opens as a stream but fails on the first read.
    if (in.bad() || (!in.eof() && in.fail())) return fail(errno);
    return out;
}

}  // namespace kelvara
