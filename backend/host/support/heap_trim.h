#pragma once
// After a large tree or a search's buffers are freed, the freed pages stay with the process (each worker
// thread's heap keeps what it freed), so the app's memory only ever grew from scan to scan. Handing them
// back costs a few milliseconds, once per such command.
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kelvara::host {

inline void return_freed_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace kelvara::host
