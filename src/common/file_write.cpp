#include "common/file_write.h"

#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "common/text.h"

namespace {
int close_keeping(int fd, int err);
} // namespace

char *file_write_target(const char *path)
{
    struct stat st;
    if (!path || lstat(path, &st) != 0 || !S_ISLNK(st.st_mode))
        return g_strdup(path);
    char *real = realpath(path, nullptr);
    if (!real)
        return g_strdup(path);
    char *copy = g_strdup(real);
    free(real);
    return copy;
}

int file_start_private(const char *path)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    int err = fchmod(fd, 0600) == 0 ? 0 : errno;
    return close_keeping(fd, err);
}

mode_t file_new_file_mode(void)
{
    /* Read, not set: changing the umask would race with other threads. */
    mode_t mask = 022;
    g_autofree char *status = nullptr;
    if (g_file_get_contents("/proc/self/status", &status, nullptr, nullptr)) {
        if (const char *line = strstr(status, "\nUmask:"))
            mask = (mode_t)strtoul(line + 8, nullptr, 8);
    }
    return 0666 & ~mask;
}

int file_take_metadata(const char *path, const struct stat *st)
{
    /* Owner and group first: changing them may clear set-id bits. */
    if (chown(path, st->st_uid, st->st_gid) != 0 && chown(path, (uid_t)-1, st->st_gid) != 0) {
        /* Not permitted: the copy stays the user's own. */
    }
    return chmod(path, st->st_mode & 07777) == 0 ? 0 : errno;
}

namespace {

/* Writes all of buf to fd; 0 or errno. */
int write_all(int fd, const char *buf, size_t len, off_t at)
{
    while (len > 0) {
        ssize_t n = pwrite(fd, buf, len, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        buf += n;
        len -= (size_t)n;
        at += n;
    }
    return 0;
}

/* Closes fd, keeping the first error. */
int close_keeping(int fd, int err)
{
    int closed = close(fd) == 0 ? 0 : errno;
    return err ? err : closed;
}

} // namespace

int file_copy_content(const char *from, const char *to)
{
    int in = open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    int out = open(to, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (out < 0) {
        int err = errno;
        close(in);
        return err;
    }
    int err = ftruncate(out, 0) == 0 ? 0 : errno;
    char buf[64 * 1024];
    off_t at = 0;
    while (!err) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            err = errno;
        if (n <= 0)
            break;
        err = write_all(out, buf, (size_t)n, at);
        at += n;
    }
    if (!err && fsync(out) != 0)
        err = errno;
    close(in);
    return close_keeping(out, err);
}

int file_sync(const char *path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int err = fsync(fd) == 0 ? 0 : errno;
    return close_keeping(fd, err);
}

char *file_read_range(const char *path, int64_t from, int64_t to, size_t *len)
{
    *len = 0;
    if (to <= from)
        return nullptr;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    size_t want = (size_t)(to - from);
    char *buf = (char *)g_malloc(want);
    size_t got = 0;
    while (got < want) {
        ssize_t n = pread(fd, buf + got, want - got, (off_t)(from + (int64_t)got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    close(fd);
    if (got != want) {
        g_free(buf);
        return nullptr;
    }
    *len = want;
    return buf;
}

int file_restore_end(const char *path, int64_t at, const char *tail, size_t len, int64_t size)
{
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int err = len ? write_all(fd, tail, len, (off_t)at) : 0;
    if (!err && ftruncate(fd, (off_t)size) != 0)
        err = errno;
    if (!err && fsync(fd) != 0)
        err = errno;
    return close_keeping(fd, err);
}

FileFault file_fault_of_errno(int err)
{
    switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return FileFault::no_space;
    case EACCES:
    case EPERM:
        return FileFault::no_permission;
    case EROFS:
        return FileFault::read_only;
    case ENOENT:
    case ENOTDIR:
        return FileFault::gone;
    default:
        return FileFault::other;
    }
}

FileFault file_fault_of_message(const char *message)
{
    if (!message)
        return FileFault::other;
    static constexpr int known[] = {ENOSPC, EDQUOT, EFBIG, EACCES, EPERM, EROFS, ENOENT, ENOTDIR};
    for (int err : known) {
        const char *words = g_strerror(err);
        if (words && *words && strstr(message, words))
            return file_fault_of_errno(err);
    }
    return FileFault::other;
}

char *file_fault_sentence(const char *path, FileFault fault, const char *detail)
{
    g_autofree char *base = g_path_get_basename(path ? path : "");
    g_autofree char *dir = g_path_get_dirname(path ? path : "");
    g_autofree char *name = g_filename_display_name(base);
    g_autofree char *folder = g_filename_display_name(dir);
    switch (fault) {
    case FileFault::no_space:
        return g_strdup_printf(_("there is not enough space on the disk to write %s in %s"), name,
                               folder);
    case FileFault::no_permission:
        return g_strdup_printf(_("you do not have permission to write %s in %s"), name, folder);
    case FileFault::read_only:
        return g_strdup_printf(_("%s cannot be written: the disk of %s is read-only"), name,
                               folder);
    case FileFault::gone:
        return g_strdup_printf(_("%s is no longer in %s"), name, folder);
    case FileFault::other:
        break;
    }
    if (detail && *detail)
        return g_strdup_printf(_("unable to write %s in %s (%s)"), name, folder, detail);
    return g_strdup_printf(_("unable to write %s in %s"), name, folder);
}

char *file_errno_sentence(const char *path, int err)
{
    return file_fault_sentence(path, file_fault_of_errno(err), g_strerror(err));
}
