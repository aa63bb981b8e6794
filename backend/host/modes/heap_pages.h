#pragma once
// Start-up choice of malloc's huge-page mode: a scan builds its tree from millions of small allocations, and
// with transparent huge pages behind malloc's heaps it spends less time in page faults and TLB misses
// (about 5 % of a large scan's wall time). glibc reads that choice only from the environment, before main.
#include <optional>
#include <string>
#include <string_view>

namespace kelvara::host {

inline constexpr const char* kTunablesVar = "GLIBC_TUNABLES";
// Carries the caller's GLIBC_TUNABLES across the restart: "-" when it was unset, else "=" and its value.
inline constexpr const char* kCallerTunablesVar = "KELVARA_CALLER_TUNABLES";

struct HeapPagesPlan {
    // Start the executable again with GLIBC_TUNABLES set to this (and the caller's value saved).
    std::optional<std::string> restart_with;
    // Second start: put GLIBC_TUNABLES back as the caller had it (nullopt: unset), so children inherit
    // the caller's environment, not ours.
    bool restore = false;
    std::optional<std::string> caller_tunables;
};

// `thp_enabled` is the text of /sys/kernel/mm/transparent_hugepage/enabled ("" when unreadable). Only the
// "madvise" setting needs malloc to ask; "always" gives huge pages anyway and "never" none at all. A
// caller that chose a huge-page mode itself keeps it.
HeapPagesPlan plan_heap_pages(const char* tunables, const char* caller_tunables, std::string_view thp_enabled);

// Carries out the plan for this process: may exec /proc/self/exe with `argv` and not return. Call first
// thing in main, before any thread exists.
void use_huge_page_heaps(char** argv);

}  // namespace kelvara::host
