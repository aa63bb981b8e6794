// Preloaded into the app by tests that must watch a walk that is still running: while the file named by
// KELVARA_E2E_SLOW_WALK exists, each statx takes a millisecond longer, so a whole-disk scan lasts long
// enough on any machine to see its counters move and to cancel it. Without the file nothing changes.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* buf) {
    static int (*real)(int, const char*, int, unsigned int, struct statx*);
    if (!real) real = (int (*)(int, const char*, int, unsigned int, struct statx*))dlsym(RTLD_NEXT, "statx");
    const char* hold = getenv("KELVARA_E2E_SLOW_WALK");
    if (hold && access(hold, F_OK) == 0) {
        const struct timespec ms = {0, 1000000};
        nanosleep(&ms, NULL);
    }
    return real(dirfd, path, flags, mask, buf);
}
