// Update packages unpacked into a temporary folder: whatever the archive holds, nothing may land outside
// that folder, and no link inside it may point out of it.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "updates/install.h"

namespace fs = std::filesystem;
using namespace kelvara::updates;

namespace {

// Each run gets its own folder: [run]/package and [run]/dest, and nothing else may appear in [run].
struct Workspace {
    fs::path base = fs::temp_directory_path() / ("kelvara-fuzz-unpack-" + std::to_string(::getpid()));
    Workspace() { fs::create_directories(base); }
    ~Workspace() {
        std::error_code ignore;
        fs::remove_all(base, ignore);
    }
};

bool inside(const fs::path& root, const fs::path& p) {
    const auto rel = p.lexically_normal().lexically_relative(root);
    return !rel.empty() && *rel.begin() != "..";
}

void check_tree(const fs::path& dest) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dest, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const auto status = it->symlink_status();
        if (fs::is_symlink(status)) {
            const fs::path target = fs::read_symlink(it->path());
            if (target.is_absolute() || !inside(dest, it->path().parent_path() / target)) std::abort();
            continue;  // a link's own mode means nothing
        }
        if (!fs::is_regular_file(status) && !fs::is_directory(status)) std::abort();   // no devices, fifos or sockets
        if ((static_cast<unsigned>(status.permissions()) & 07022) != 0) std::abort();  // setuid or writable by others
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Workspace ws;
    const fs::path run = ws.base / "run";
    const fs::path dest = run / "dest";
    const fs::path package = run / "package";
    std::error_code ec;
    fs::remove_all(run, ec);
    fs::create_directories(dest);
    std::ofstream(package, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    (void)unpack_archive(package, dest);

    // A refused package may leave what it unpacked before the refusal, but only inside dest.
    for (const auto& e : fs::directory_iterator(run)) {
        if (e.path() != dest && e.path() != package) std::abort();
    }
    for (const auto& e : fs::directory_iterator(ws.base)) {
        if (e.path() != run) std::abort();
    }
    check_tree(dest);
    return 0;
}
