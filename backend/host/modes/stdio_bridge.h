#pragma once
// `kelvara bridge --stdio`: the commands and events of the app as JSON lines, for scripts and for testing
// the back end without a display.
//   in:  {"id":1,"cmd":"start_scan","args":{"path":"/x"}}
//   out: {"id":1,"ok":true,"result":...} | {"id":1,"ok":false,"error":"..."} | {"event":"...","payload":...}
#include <functional>
#include <istream>
#include <ostream>
#include <string_view>

#include "commands/command_handler.h"

namespace kelvara::host {

// Serves requests until `in` ends, waits for the commands still running, and returns the exit status.
int run_stdio_bridge(std::istream& in, std::ostream& out);

// One request line: a blank line is skipped, a malformed one answered at once through `write`, a call handed
// to `handler`, whose reply goes through `write` (from a pool thread for task-pool commands).
void serve_request_line(std::string_view line, CommandHandler& handler, const std::function<void(const Json&)>& write);

}  // namespace kelvara::host
