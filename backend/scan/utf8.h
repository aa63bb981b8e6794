#pragma once
// Names and paths as text: bytes that are not valid UTF-8 become U+FFFD.
#include <string>
#include <string_view>

namespace kelvara {

// Bytes that are not valid UTF-8 become U+FFFD (one per maximal invalid subsequence).
std::string lossy_utf8(std::string_view bytes);

// A path as the diagnostic lines write it: quoted, with quotes, backslashes and control characters escaped.
std::string debug_quoted(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

}  // namespace kelvara
