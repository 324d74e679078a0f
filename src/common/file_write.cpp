#include "common/file_write.h"

#include <errno.h>
#include <inttypes.h>
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>

#include "common/app_folder.h"
#include "common/file_identity.h"
#include "common/open_docs.h"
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

namespace {

/* Lets the user uid read the file open on fd through its access control
 * list, beside the permission bits mode (the list's entries for the owner,
 * the group and others). Where the file system keeps no list, nothing
 * changes. */
void let_user_read(int fd, uid_t uid, mode_t mode)
{
    /* The kernel's form of an access list: a version, then entries of a
     * tag, permissions and an id, in the order of their tags. */
    enum : uint16_t { user_obj = 0x01, user = 0x02, group_obj = 0x04, mask = 0x10, other = 0x20 };
    struct Entry {
        uint16_t tag, perm;
        uint32_t id;
    };
    constexpr uint32_t undefined = (uint32_t)-1;
    uint16_t group = (uint16_t)((mode >> 3) & 7);
    const Entry entries[] = {
        {user_obj, (uint16_t)((mode >> 6) & 7), undefined},
        {user, 4, (uint32_t)uid},
        {group_obj, group, undefined},
        {mask, (uint16_t)(group | 4), undefined},
        {other, (uint16_t)(mode & 7), undefined},
    };
    std::string value;
    uint32_t version = GUINT32_TO_LE(2);
    value.append((const char *)&version, sizeof version);
    for (Entry e : entries) {
        e = {GUINT16_TO_LE(e.tag), GUINT16_TO_LE(e.perm), GUINT32_TO_LE(e.id)};
        value.append((const char *)&e, sizeof e);
    }
    fsetxattr(fd, "system.posix_acl_access", value.data(), value.size(), 0);
}

} // namespace

int file_give_readers(int fd, const struct stat *st)
{
    /* Owner and group first: changing them may clear set-id bits. */
    if (fchown(fd, st->st_uid, st->st_gid) != 0 && fchown(fd, (uid_t)-1, st->st_gid) != 0) {
        /* Neither: the backup stays in this user's own group. */
    }
    struct stat now;
    if (fstat(fd, &now) != 0)
        return errno;
    mode_t mode = (st->st_mode & 0444) | 0200;
    if (now.st_gid != st->st_gid)
        mode &= ~(mode_t)0070;
    if (fchmod(fd, mode) != 0)
        return errno;
    if (now.st_uid != st->st_uid && (st->st_mode & 0400))
        let_user_read(fd, st->st_uid, mode);
    return 0;
}

namespace {

/* Gives the new file from, already locked, the name made from tmpl by putting
 * six random letters and digits in place of its "XXXXXX", never a name
 * already there: a link to it (from a /proc path of its descriptor, or its
 * own hidden name) or, where the file system keeps no links, a rename that
 * replaces nothing. On success *path is the name (owned). Answers 0 or
 * errno. */
int link_unique(const char *from, bool follow, const char *tmpl, char **path)
{
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz"
                                      "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    char *name = g_strdup(tmpl);
    char *x = name + strlen(name) - side_unique;
    for (int attempt = 0; attempt < 100; attempt++) {
        for (size_t i = 0; i < side_unique; i++)
            x[i] = letters[g_random_int_range(0, (gint32)sizeof letters - 1)];
        int done = linkat(AT_FDCWD, from, AT_FDCWD, name, follow ? AT_SYMLINK_FOLLOW : 0);
        if (done != 0 && !follow && (errno == EPERM || errno == EOPNOTSUPP))
            done = renameat2(AT_FDCWD, from, AT_FDCWD, name, RENAME_NOREPLACE);
        if (done == 0) {
            *path = name;
            return 0;
        }
        if (errno != EEXIST) {
            int err = errno;
            g_free(name);
            return err;
        }
    }
    g_free(name);
    return EEXIST;
}

bool without_unnamed_files = false;

} // namespace

void file_create_side_without_tmpfile(bool without)
{
    without_unnamed_files = without;
}

int file_create_side(const char *target, const char *kind, char **path)
{
    g_autofree char *dir = g_path_get_dirname(target);
    g_autofree char *base = g_path_get_basename(target);
    std::string name = side_template(dir, base, kind);
    g_autofree char *tmpl = g_build_filename(dir, name.c_str(), nullptr);
    /* Locked for as long as it is open, so that no other instance takes it
     * for a leftover: made without a name, locked, then named, where the
     * file system can, so that it is never seen unlocked. */
    int fd = without_unnamed_files ? -1 : open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        g_autofree char *proc = g_strdup_printf("/proc/self/fd/%d", fd);
        int err = flock(fd, LOCK_EX) == 0 ? 0 : errno;
        if (!err && (err = link_unique(proc, true, tmpl, path)) == 0)
            return fd;
        close(fd);
        /* Without a name in the folder of its own, as through a /proc that
         * is not mounted, it is made as a named file. */
        if (err != ENOENT && err != EXDEV && err != EPERM && err != EOPNOTSUPP) {
            errno = err;
            return -1;
        }
    }
    /* Made under a hidden name no instance takes for a side file, locked,
     * and only then given its side file's name: no instance ever finds it
     * unlocked under that name. O_CREAT | O_EXCL: a name already there, a
     * link included, is never opened. */
    g_autofree char *fresh = g_build_filename(dir, ".zuzodezur-NEW-XXXXXX", nullptr);
    fd = g_mkstemp_full(fresh, O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
    int err = fd < 0                       ? errno
              : flock(fd, LOCK_EX) != 0    ? errno
                                           : link_unique(fresh, false, tmpl, path);
    if (fd >= 0)
        g_unlink(fresh);
    if (err) {
        if (fd >= 0)
            close(fd);
        errno = err;
        return -1;
    }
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

bool file_side_parts(const char *path, char **document, char **kind)
{
    g_autofree char *name = g_path_get_basename(path);
    if (!file_is_side_name(name))
        return false;
    size_t dash = strlen(name) - side_unique - 1;
    size_t at = dash;
    while (g_ascii_islower(name[at - 1]))
        at--;
    if (kind)
        *kind = g_strndup(name + at, dash - at);
    if (!document)
        return true;
    /* The document's name, or its start where the side file's name had to
     * be shortened: the first file in the folder with that start. */
    g_autofree char *start = g_strndup(name + 1, at - strlen(side_mark) - 1);
    g_autofree char *dir = g_path_get_dirname(path);
    *document = g_build_filename(dir, start, nullptr);
    if (file_present(*document) || strlen(name) + 4 < name_max(dir))
        return true;
    if (GDir *d = g_dir_open(dir, 0, nullptr)) {
        while (const char *entry = g_dir_read_name(d)) {
            if (g_str_has_prefix(entry, start) && !file_is_side_name(entry)) {
                g_free(*document);
                *document = g_build_filename(dir, entry, nullptr);
                break;
            }
        }
        g_dir_close(d);
    }
    return true;
}

namespace {

/* Opens the side file at path without following a link or waiting, and
 * checks that it is a plain file; -1 with errno (EINVAL for what is not a
 * plain file) when it is not. */
int open_side(const char *path)
{
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            errno = EINVAL;
        return -1;
    }
    struct stat st;
    int err = fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
    if (err) {
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

} // namespace

bool file_side_in_use(const char *path)
{
    int fd = open_side(path);
    if (fd < 0)
        return errno != ENOENT;
    /* The write that made it and a document open on it, of any user, both
     * keep a lock on the file itself. */
    bool busy = open_docs_hold_fd(fd);
    close(fd);
    return busy;
}

bool file_side_being_written(const char *path)
{
    int fd = open_side(path);
    if (fd < 0)
        return false;
    /* A document holds it with a shared lock, the write with an exclusive
     * one. */
    bool written = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return written;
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
            if (!file_side_in_use(path))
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
    if (!file_is_side_name(base))
        return EINVAL;
    /* A link or a folder planted at the name is not the program's. */
    int fd = open_side(path);
    if (fd < 0)
        return errno;
    /* Held locked to the end: no write of the program can take the file
     * meanwhile. The name must still be the file opened. */
    int err = 0;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        err = EBUSY;
    else if (!file_still_named(fd, path))
        err = file_present(path) ? EINVAL : ENOENT;
    else if (unlink(path) != 0)
        err = errno;
    close(fd);
    return err ? err : file_sync_folder(path);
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

char *file_state_record_path(const char *folder, uint64_t dev, uint64_t ino, const char *suffix)
{
    g_autofree char *name = g_strdup_printf("%" PRIu64 "-%" PRIu64 "%s", dev, ino, suffix);
    return g_build_filename(g_get_user_state_dir(), APP_CONFIG_FOLDER, folder, name, nullptr);
}

char *file_aside_folder(void)
{
    return g_build_filename(g_get_user_state_dir(), APP_CONFIG_FOLDER, "aside", nullptr);
}

bool file_state_record_write(const char *path, const char *text)
{
    g_autofree char *dir = g_path_get_dirname(path);
    if (g_mkdir_with_parents(dir, 0700) != 0)
        return false;
    if (!g_file_set_contents_full(path, text, -1, G_FILE_SET_CONTENTS_DURABLE, 0600, nullptr))
        return false;
    return file_sync_folder(path) == 0;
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
