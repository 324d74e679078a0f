/* Preloaded into the program by window tests that need a write held in
 * progress: an fsync of a file below ZUZODEZUR_SYNC_GATE_DIR waits while the
 * file ZUZODEZUR_SYNC_GATE exists, having made that file's ".reached"
 * companion, so that the test sees the write under way and lets it end. */
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern "C" int fsync(int fd)
{
    static auto real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    const char *dir = getenv("ZUZODEZUR_SYNC_GATE_DIR");
    const char *gate = getenv("ZUZODEZUR_SYNC_GATE");
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = dir && gate ? readlink(link, path, sizeof path - 1) : -1;
    if (n > 0) {
        path[n] = '\0';
        if (strncmp(path, dir, strlen(dir)) == 0 && access(gate, F_OK) == 0) {
            char reached[PATH_MAX];
            snprintf(reached, sizeof reached, "%s.reached", gate);
            int mark = open(reached, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (mark >= 0)
                close(mark);
            while (access(gate, F_OK) == 0)
                usleep(10 * 1000);
        }
    }
    return real(fd);
}
