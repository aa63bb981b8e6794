// Saved scans (ncdu's JSON export, plain or zstd-compressed) as `kelvara show` and `kelvara compare` read
// them. Where both take the bytes (their limits differ), they must agree on the total.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "interchange/engine_tree.h"
#include "interchange/snapshot.h"

using namespace kelvara::interchange;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!check_export_bytes(data, size)) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto snap_src = memory_source(bytes);
    auto snap = read_snapshot(*snap_src);
    if (!snap) return 0;
    auto tree_src = memory_source(bytes);
    auto tree = load_engine_tree(*tree_src);
    if (!tree || tree.value().root.size != snap.value().root().size) std::abort();
    return 0;
}
