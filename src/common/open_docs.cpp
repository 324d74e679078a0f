#include "common/open_docs.h"

#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <unistd.h>

int open_docs_add(const char *path)
{
    if (!path || !*path)
        return -1;
    /* Never through a hung device or a fifo: only a plain file is held. */
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    /* Never waited for: a save of the program holds the side file it writes
     * locked for as long as it writes. Whoever tests a file holds it only
     * for a moment, which a few tries outlast. */
    for (int tries = 0; flock(fd, LOCK_SH | LOCK_NB) != 0; tries++) {
        if (errno != EWOULDBLOCK || tries == 40) {
            close(fd);
            return -1;
        }
        g_usleep(5000);
    }
    return fd;
}

void open_docs_remove(int handle)
{
    if (handle >= 0)
        close(handle);
}

bool open_docs_hold_fd(int fd)
{
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK;
    flock(fd, LOCK_UN);
    return false;
}

bool open_docs_hold(const char *path)
{
    if (!path || !*path)
        return false;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool held = open_docs_hold_fd(fd);
    close(fd);
    return held;
}
