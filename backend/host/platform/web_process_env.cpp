#include "platform/web_process_env.h"

#include <array>
#include <cstddef>

namespace kelvara::host {

namespace {

struct Option {
    const char* name;
    const char* value;
};

// With JavaScriptCore's defaults the web process only grew over a long session (the soak's 30 rounds of
// scans, views, moves to the Trash and the duplicate finder: +30 % and still rising, whatever was done at
// rest or under memory pressure): the generational collector left ever more in its old space. Whole
// collections keep it flat. The page's script runs in the interpreter: compiled code and what the JIT keeps
// beside it were 18 MiB of the web process after one round and half of what the next 60 added, for 1-6 ms
// more on a view's mount and a scan as fast as before. malloc's thresholds held at their starting values:
// its large blocks are handed back when freed instead of staying in a heap that only grows.
constexpr std::array<Option, 4> kOptions{{{"JSC_useGenerationalGC", "0"},
                                          {"JSC_useJIT", "0"},
                                          {"MALLOC_MMAP_THRESHOLD_", "131072"},
                                          {"MALLOC_TRIM_THRESHOLD_", "131072"}}};

// Written once before any thread exists; only read after.
std::array<bool, kOptions.size()> g_set_by_us{};

}  // namespace

void set_web_process_environment() {
    for (std::size_t i = 0; i < kOptions.size(); ++i) {
        if (g_getenv(kOptions[i].name) != nullptr) continue;
        g_setenv(kOptions[i].name, kOptions[i].value, TRUE);
        g_set_by_us[i] = true;
    }
}

GAppLaunchContext* outside_launch_context() {
    GAppLaunchContext* context = g_app_launch_context_new();
    for (std::size_t i = 0; i < kOptions.size(); ++i)
        if (g_set_by_us[i]) g_app_launch_context_unsetenv(context, kOptions[i].name);
    return context;
}

bool launch_default_outside(const char* uri, GError** error) {
    GAppLaunchContext* context = outside_launch_context();
    const bool launched = g_app_info_launch_default_for_uri(uri, context, error);
    g_object_unref(context);
    return launched;
}

gchar** outside_environment() {
    gchar** env = g_get_environ();
    for (std::size_t i = 0; i < kOptions.size(); ++i)
        if (g_set_by_us[i]) env = g_environ_unsetenv(env, kOptions[i].name);
    return env;
}

}  // namespace kelvara::host
