#include "modes/app_launcher.h"

#include <dlfcn.h>

#include <filesystem>
#include <iostream>
#include <system_error>

namespace kelvara::host {
namespace {

// The entry point `entry` of `file`, found beside the real executable (also when it is started through a
// symbolic link); null after saying why on stderr.
void* load_entry(const char* file, const char* entry) {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    const auto module = (ec ? std::filesystem::path(".") : exe.parent_path()) / file;
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        std::cerr << "kelvara: running the application failed: " << (why ? why : module.c_str()) << "\n";
        return nullptr;
    }
    void* sym = dlsym(handle, entry);
    if (sym == nullptr)
        std::cerr << "kelvara: running the application failed: " << module << " has no " << entry << "\n";
    return sym;
}

}  // namespace

int launch_app(const ShellOptions& options) {
    using Entry = int (*)(const ShellOptions*);
    auto entry = reinterpret_cast<Entry>(load_entry(kAppModuleFile, kAppModuleEntry));
    return entry ? entry(&options) : 1;
}

int launch_bridge() {
    using Entry = int (*)();
    auto entry = reinterpret_cast<Entry>(load_entry(kBridgeModuleFile, kBridgeModuleEntry));
    return entry ? entry() : 1;
}

}  // namespace kelvara::host
