#pragma once
// Names and paths as text: bytes that are not valid UTF-8 become U+FFFD.
#include <optional>
#include <string>
#include <string_view>

namespace kelvara {

// U+FFFD, what bytes that are not UTF-8 read as.
inline constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

// Bytes that are not valid UTF-8 become U+FFFD (one per maximal invalid subsequence).
std::string lossy_utf8(std::string_view bytes);

// A path as the diagnostic lines write it: quoted, with quotes, backslashes and control characters escaped.
std::string debug_quoted(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// Whether a name's bytes show as `text`: the same bytes, or bytes that are not UTF-8 whose lossy text it is.
bool reads_as(std::string_view raw, std::string_view text);

// Standard padded Base64: how a path whose text lost bytes travels to the UI and back.
std::string base64_of(std::string_view bytes);
// Nothing for text that is not standard padded Base64.
std::optional<std::string> from_base64(std::string_view text);

}  // namespace kelvara
