#pragma once
// `kelvara bridge --stdio`: the commands and events of the app as JSON lines, for scripts and for testing
// the back end without a display.
//   in:  {"id":1,"cmd":"start_scan","args":{"path":"/x"}}
//   out: {"id":1,"ok":true,"result":...} | {"id":1,"ok":false,"error":"..."} | {"event":"...","payload":...}
#include <istream>
#include <ostream>

namespace kelvara::host {

// Serves requests until `in` ends, waits for the commands still running, and returns the exit status.
int run_stdio_bridge(std::istream& in, std::ostream& out);

}  // namespace kelvara::host
