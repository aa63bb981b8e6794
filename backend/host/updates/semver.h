#pragma once
// Release versions and their order (Semantic Versioning 2.0.0): pre-releases sort before their release,
// identifiers compare numerically when both are numbers, build metadata never counts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara::updates {

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;  // dot-separated pre-release identifiers, empty for a release
};

// nullopt for anything that is not a valid version (leading zeros, empty identifiers, stray characters).
// A leading "v" is tolerated because feeds often write one.
std::optional<SemVer> parse_semver(std::string_view text);

// <0, 0, >0 like strcmp.
int compare(const SemVer& a, const SemVer& b);

}  // namespace kelvara::updates
