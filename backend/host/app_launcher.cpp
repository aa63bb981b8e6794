/*
 * Finds the app module in the directory of the running executable, loads it and passes the shell
 * options to its entry function, whose return value becomes the exit status. A module that does
 * not load or lacks the entry is reported on stderr and gives 1.
 */
#include "app_launcher.h"

#include <dlfcn.h>

#include <filesystem>
#include <iostream>
#include <system_error>

namespace kelvara::host {

int launch_app(const ShellOptions& options) {
    // Beside the real executable, also when it is started through a symbolic link.
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    const auto module = (ec ? std::filesystem::path(".") : exe.parent_path()) / kAppModuleFile;
    // RTLD_NOW resolves the module's functions during this call, so a missing library function
    // shows up in the check below and not midway through a session.
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        std::cerr << "kelvara: running the application failed: " << (why ? why : module.c_str()) << "\n";
        return 1;
    }
    using Entry = int (*)(const ShellOptions*);
    auto entry = reinterpret_cast<Entry>(dlsym(handle, kAppModuleEntry));
    if (entry == nullptr) {
        std::cerr << "kelvara: running the application failed: " << module << " has no " << kAppModuleEntry
                  << "\n";
        return 1;
    }
    return entry(&options);
}

}  // namespace kelvara::host
