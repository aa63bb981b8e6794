#pragma once
// Keeps the user's paths, home folder and user name out of every report: one pass over the whole event
// just before it is sent.
#include <string>
#include <string_view>

#include "scan/events.h"

namespace kelvara::host::telemetry {

inline constexpr std::string_view kPathPlaceholder = "<path>";
inline constexpr std::string_view kUserPlaceholder = "<user>";

struct Identity {
    std::string home;  // the home folder
    std::string user;  // the login name
};

Identity current_identity();

// Absolute and home-relative paths (quoted, bracketed, after a space or "=", file: URLs) become "<path>";
// the home folder anywhere becomes "<path>" and the user name as a whole word "<user>" ("root" stays: it is
// no one's name and a common word in error texts).
std::string scrub_text(std::string_view text, const Identity& who);

// Every string in the event; module paths of stack frames and loaded images keep only their file name.
void scrub_event(Json& event, const Identity& who);

}  // namespace kelvara::host::telemetry
