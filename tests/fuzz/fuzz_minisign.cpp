// minisign public keys and signatures, as the configuration and the update feed carry them. An input with
// a NUL is also read as "key NUL signature NUL package" and verified.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "updates/minisign.h"

using namespace kelvara::updates;

namespace {
struct TempFile {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kelvara-fuzz-package-" + std::to_string(::getpid()));
    ~TempFile() {
        std::error_code ignore;
        std::filesystem::remove(path, ignore);
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)parse_public_key(text);
    if (auto sig = parse_signature(text)) {
        if (sig.value().trusted_comment.find('\n') != std::string::npos) std::abort();
    }
    const auto first = text.find('\0');
    if (first == std::string_view::npos) return 0;
    const auto second = text.find('\0', first + 1);
    const auto key = parse_public_key(text.substr(0, first));
    const auto sig =
        parse_signature(text.substr(first + 1, second == std::string_view::npos ? second : second - first - 1));
    if (!key || !sig) return 0;
    static TempFile file;
    const auto& package = file.path;
    {
        std::ofstream out(package, std::ios::binary | std::ios::trunc);
        if (second != std::string_view::npos) out << text.substr(second + 1);
    }
    (void)verify_file(key.value(), sig.value(), package);
    return 0;
}
