#pragma once
// Patterns that leave entries out of a scan, as `--exclude` and the app's exclusion list give them.
//
// A pattern is a shell glob (fnmatch: `*`, `?`, `[...]`, `\` to quote). Without a "/" it is matched against
// the entry's name; with one, against the entry's path below the scanned folder ("src/gen/x.c"), a leading
// "/" only anchoring it there. A trailing "/" limits a pattern to folders. `*` also matches "/" in paths, so
// "build/*" leaves out everything below build.
#include <string>
#include <string_view>
#include <vector>

#include "expected.h"

namespace kelvara {

class Exclusions {
public:
    // Checks every pattern; the error names the first that cannot be used and why.
    static Expected<Exclusions> compile(const std::vector<std::string>& patterns);

    bool empty() const { return rules_.empty(); }
    // Whether any pattern needs the path below the scanned folder (the walk builds it only then).
    bool needs_path() const { return needs_path_; }
    // `name` and `rel_path` NUL-terminated; `rel_path` may be empty when needs_path() is false.
    bool matches(const char* name, const char* rel_path, bool is_dir) const;

private:
    struct Rule {
        std::string glob;
        bool on_path = false;
        bool dirs_only = false;
    };
    std::vector<Rule> rules_;
    bool needs_path_ = false;
};

// The patterns of an exclude file: one a line; blank lines and lines starting with "#" are skipped.
// Error: "Cannot read exclude file <path>: <system text>".
Expected<std::vector<std::string>> read_exclude_file(const std::string& path);

}  // namespace kelvara
