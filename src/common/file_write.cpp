#include "common/file_write.h"

#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <stdlib.h>
#include <string.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>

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

namespace {

constexpr const char side_mark[] = ".zuzodezur-";
constexpr size_t side_unique = 6; /* the letters and digits mkstemp puts for "XXXXXX" */

/* The longest file name the folder dir takes, in bytes. */
size_t name_max(const char *dir)
{
    long max = pathconf(dir, _PC_NAME_MAX);
    return max > 0 ? (size_t)max : 255;
}

/* The hidden name template of a side file of kind for the file base in
 * folder dir: ".BASE.zuzodezur-KIND-XXXXXX", the part taken from base cut (at
 * the start of a UTF-8 character) so that the whole name fits the folder's
 * limit. */
std::string side_template(const char *dir, const char *base, const char *kind)
{
    std::string ending = std::string(side_mark) + kind + "-" + std::string(side_unique, 'X');
    size_t max = name_max(dir);
    size_t room = max > ending.size() + 1 ? max - ending.size() - 1 : 0;
    size_t keep = text_utf8_prefix_len(base, strlen(base), room);
    return "." + std::string(base, keep) + ending;
}

/* Copies the extended attributes of the file at from to fd. Those the
 * process may not set (security labels, trusted attributes) or the file
 * system cannot hold are left; the access control list and user attributes
 * must come across. */
int copy_xattrs(const char *from, int fd)
{
    ssize_t size = listxattr(from, nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP ? 0 : errno;
    std::string names((size_t)size, '\0');
    size = listxattr(from, names.data(), names.size());
    if (size < 0)
        return errno;
    for (size_t at = 0; at < (size_t)size;) {
        const char *name = names.c_str() + at;
        at += strlen(name) + 1;
        ssize_t len = getxattr(from, name, nullptr, 0);
        if (len < 0)
            continue;
        std::string value((size_t)len, '\0');
        len = getxattr(from, name, value.data(), value.size());
        if (len < 0)
            continue;
        if (fsetxattr(fd, name, value.data(), (size_t)len, 0) == 0)
            continue;
        int err = errno;
        bool optional = g_str_has_prefix(name, "security.") || g_str_has_prefix(name, "trusted.");
        if (!optional && err != ENOTSUP)
            return err;
    }
    return 0;
}

} // namespace

int file_take_metadata(int fd, const char *from, const struct stat *st)
{
    /* Owner and group first: changing them may clear set-id bits. The
     * attributes come before the bits: the access control list sets the
     * group bits, which the bits then give exactly. */
    if (fchown(fd, st->st_uid, st->st_gid) != 0 && fchown(fd, (uid_t)-1, st->st_gid) != 0) {
        /* Not permitted: the copy stays the user's own. */
    }
    if (int err = copy_xattrs(from, fd))
        return err;
    return fchmod(fd, st->st_mode & 07777) == 0 ? 0 : errno;
}

int file_create_side(const char *target, const char *kind, char **path)
{
    g_autofree char *dir = g_path_get_dirname(target);
    g_autofree char *base = g_path_get_basename(target);
    std::string name = side_template(dir, base, kind);
    char *tmpl = g_build_filename(dir, name.c_str(), nullptr);
    /* O_CREAT | O_EXCL: a name already there, a link included, is never
     * opened. */
    int fd = g_mkstemp_full(tmpl, O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        int err = errno;
        g_free(tmpl);
        errno = err;
        return -1;
    }
    *path = tmpl;
    return fd;
}

bool file_is_side_name(const char *name)
{
    /* ".", the part of a name, ".zuzodezur-", a kind of small letters, "-",
     * six letters or digits. */
    size_t len = strlen(name);
    size_t mark = strlen(side_mark);
    if (name[0] != '.' || len < 1 + mark + 1 + 1 + side_unique)
        return false;
    size_t dash = len - side_unique - 1;
    for (size_t i = dash + 1; i < len; i++)
        if (!g_ascii_isalnum(name[i]))
            return false;
    if (name[dash] != '-')
        return false;
    size_t kind = dash;
    while (kind > 0 && g_ascii_islower(name[kind - 1]))
        kind--;
    return kind < dash && kind >= 1 + mark && memcmp(name + kind - mark, side_mark, mark) == 0;
}

char **file_list_sides(const char *target)
{
    g_autofree char *dir = g_path_get_dirname(target);
    GPtrArray *found = g_ptr_array_new();
    if (GDir *d = g_dir_open(dir, 0, nullptr)) {
        while (const char *name = g_dir_read_name(d)) {
            if (!file_is_side_name(name))
                continue;
            char *path = g_build_filename(dir, name, nullptr);
            struct stat st;
            if (lstat(path, &st) == 0 && S_ISREG(st.st_mode))
                g_ptr_array_add(found, path);
            else
                g_free(path);
        }
        g_dir_close(d);
    }
    if (found->len == 0) {
        g_ptr_array_free(found, TRUE);
        return nullptr;
    }
    g_ptr_array_sort(found, [](gconstpointer a, gconstpointer b) {
        return strcmp(*(const char *const *)a, *(const char *const *)b);
    });
    g_ptr_array_add(found, nullptr);
    return (char **)g_ptr_array_free(found, FALSE);
}

int file_remove_side(const char *path)
{
    g_autofree char *base = g_path_get_basename(path);
    struct stat st;
    if (!file_is_side_name(base))
        return EINVAL;
    if (lstat(path, &st) != 0)
        return errno;
    /* A link or a folder planted at the name is not the program's. */
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    if (unlink(path) != 0)
        return errno;
    return file_sync_folder(path);
}

int file_may_write(const char *path)
{
    /* A file without any write permission is read-only for every user, also
     * for one whom the system lets write anything (root). */
    struct stat st;
    if (stat(path, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0)
        return EACCES;
    if (faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0)
        return 0;
    switch (errno) {
    case EACCES:
    case EPERM:
        return EACCES;
    case EROFS:
        return EROFS;
    default:
        return 0; /* a file that is not there: the write says so */
    }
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

int file_copy_fd(int in, int out)
{
    int err = ftruncate(out, 0) == 0 ? 0 : errno;
    char buf[64 * 1024];
    off_t at = 0;
    off_t from = 0;
    while (!err) {
        ssize_t n = pread(in, buf, sizeof buf, from);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            err = errno;
        if (n <= 0)
            break;
        from += n;
        err = write_all(out, buf, (size_t)n, at);
        at += n;
    }
    if (!err && fsync(out) != 0)
        err = errno;
    return err;
}

int file_sync_folder(const char *path)
{
    g_autofree char *dir = g_path_get_dirname(path);
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int err = fsync(fd) == 0 ? 0 : errno;
    return close_keeping(fd, err);
}

char *file_read_range(int fd, int64_t from, int64_t to, size_t *len)
{
    *len = 0;
    if (to <= from)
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
    if (got != want) {
        g_free(buf);
        return nullptr;
    }
    *len = want;
    return buf;
}

int file_restore_end(int fd, int64_t at, const char *tail, size_t len, int64_t size)
{
    int err = len ? write_all(fd, tail, len, (off_t)at) : 0;
    if (!err && ftruncate(fd, (off_t)size) != 0)
        err = errno;
    return err;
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
    case FileFault::file_read_only:
        return g_strdup_printf(_("%s in %s is read-only"), name, folder);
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
