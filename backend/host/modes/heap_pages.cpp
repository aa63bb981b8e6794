/*
 * Decides whether the process should start itself again with malloc's huge pages on, and does so.
 * The decision depends on three strings alone; the rest reads them from the system and acts on the
 * plan. Control comes through twice: the first start saves the caller's value and execs, the
 * second finds that value, restores the environment and carries on.
 */
#include "modes/heap_pages.h"

#include <sys/auxv.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace kelvara::host {

// The saved value is tested first: its presence marks the second start, and returning there
// prevents an endless chain of restarts.
HeapPagesPlan plan_heap_pages(const char* tunables, const char* caller_tunables, std::string_view thp_enabled) {
    HeapPagesPlan plan;
    if (caller_tunables != nullptr) {
        std::string_view saved(caller_tunables);
        plan.restore = true;
        // "=a" gives back "a" and a bare "=" a variable set to nothing; "-" leaves the optional
        // empty, so the variable is unset.
        if (!saved.empty() && saved[0] == '=') plan.caller_tunables = std::string(saved.substr(1));
        return plan;
    }
    if (thp_enabled.find("[madvise]") == std::string_view::npos) return plan;
    std::string_view current = tunables ? tunables : "";
    if (current.find("glibc.malloc.hugetlb") != std::string_view::npos) return plan;
    std::string next(current);
    // Tunables are separated by colons: "x=1" becomes "x=1:glibc.malloc.hugetlb=1".
    if (!next.empty()) next += ':';
    next += "glibc.malloc.hugetlb=1";
    plan.restart_with = std::move(next);
    return plan;
}

namespace {
void restore_caller_env(const HeapPagesPlan& plan) {
    if (plan.caller_tunables) setenv(kTunablesVar, plan.caller_tunables->c_str(), 1);
    else unsetenv(kTunablesVar);
    unsetenv(kCallerTunablesVar);
}
}  // namespace

void use_huge_page_heaps(char** argv) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    (void)argv;  // the sanitizers bring their own allocator
#else
    if (getauxval(AT_SECURE)) return;  // glibc ignores the environment's tunables there anyway
    std::string thp;
    if (std::ifstream f("/sys/kernel/mm/transparent_hugepage/enabled"); f)
        thp.assign(std::istreambuf_iterator<char>(f), {});
    const char* tunables = getenv(kTunablesVar);
    HeapPagesPlan plan = plan_heap_pages(tunables, getenv(kCallerTunablesVar), thp);
    if (plan.restore) {
        restore_caller_env(plan);
        return;
    }
    if (!plan.restart_with) return;
    HeapPagesPlan undo;
    undo.restore = true;
    // Copied now, because the setenv of this variable below may invalidate what `tunables` points
    // to.
    if (tunables) undo.caller_tunables = std::string(tunables);
    setenv(kCallerTunablesVar, tunables ? (std::string("=") + tunables).c_str() : "-", 1);
    setenv(kTunablesVar, plan.restart_with->c_str(), 1);
    execv("/proc/self/exe", argv);
    restore_caller_env(undo);  // no restart (no /proc, say): carry on with malloc as it is
#endif
}

}  // namespace kelvara::host
