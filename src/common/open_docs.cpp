#include "common/open_docs.h"

#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/app_folder.h"
#include "common/file_identity.h"

namespace {

/* The entries this process holds: descriptor -> the entry's path (owned).
 * Documents open and close on worker threads. */
GMutex held_lock;
GHashTable *held;

/* The folder of the entries (owned). */
char *entries_folder(void)
{
    return g_build_filename(g_get_user_runtime_dir(), APP_CONFIG_FOLDER, "open", nullptr);
}

/* Reads the entry open on fd: "<device> <inode>\n<path>". */
bool read_entry(int fd, uint64_t *dev, uint64_t *ino, char **path)
{
    char buf[8192];
    ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0)
        return false;
    buf[n] = '\0';
    int used = 0;
    if (sscanf(buf, "%" SCNu64 " %" SCNu64 "\n%n", dev, ino, &used) != 2 || used <= 0)
        return false;
    *path = g_strdup(buf + used);
    return true;
}

/* Whether the entry at path is live: held locked by a process. An entry
 * that can be locked is left from a process that ended; it is removed when
 * it is still the file that was opened. */
bool entry_live(const char *path, int fd)
{
    if (flock(fd, LOCK_SH | LOCK_NB) != 0)
        return errno == EWOULDBLOCK;
    struct stat opened, named;
    if (fstat(fd, &opened) == 0 && lstat(path, &named) == 0 && opened.st_ino == named.st_ino &&
        opened.st_dev == named.st_dev)
        g_unlink(path);
    return false;
}

} // namespace

int open_docs_add(const char *path)
{
    if (!path || !*path)
        return -1;
    struct stat st;
    if (stat(path, &st) != 0)
        return -1;
    g_autofree char *dir = entries_folder();
    if (g_mkdir_with_parents(dir, 0700) != 0)
        return -1;
    /* Written and locked under a hidden name that readers pass over, then
     * given its name: a reader never sees an entry before it is locked. */
    g_autofree char *tmpl = g_build_filename(dir, ".new-XXXXXX", nullptr);
    int fd = g_mkstemp_full(tmpl, O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    g_autofree char *absolute = g_canonicalize_filename(path, nullptr);
    g_autofree char *text = g_strdup_printf("%" PRIu64 " %" PRIu64 "\n%s", (uint64_t)st.st_dev,
                                            (uint64_t)st.st_ino, absolute);
    size_t len = strlen(text);
    g_autofree char *name = g_strdup_printf("%d-%d-%08x", (int)getpid(), fd, g_random_int());
    char *entry = g_build_filename(dir, name, nullptr);
    if (flock(fd, LOCK_EX) != 0 || write(fd, text, len) != (ssize_t)len ||
        g_rename(tmpl, entry) != 0) {
        g_unlink(tmpl);
        close(fd);
        g_free(entry);
        return -1;
    }
    g_mutex_lock(&held_lock);
    if (!held)
        held = g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr, g_free);
    g_hash_table_insert(held, GINT_TO_POINTER(fd), entry);
    g_mutex_unlock(&held_lock);
    return fd;
}

void open_docs_remove(int handle)
{
    if (handle < 0)
        return;
    g_mutex_lock(&held_lock);
    char *entry = nullptr;
    if (held && g_hash_table_steal_extended(held, GINT_TO_POINTER(handle), nullptr,
                                            (gpointer *)&entry)) {
        /* Removed while still locked: no reader takes it for a stale one
         * of another process meanwhile. */
        g_unlink(entry);
        close(handle);
        g_free(entry);
    }
    g_mutex_unlock(&held_lock);
}

bool open_docs_hold(const char *path)
{
    if (!path || !*path)
        return false;
    struct stat st;
    bool exists = stat(path, &st) == 0;
    g_autofree char *dir = entries_folder();
    GDir *d = g_dir_open(dir, 0, nullptr);
    if (!d)
        return false;
    bool found = false;
    while (const char *name = !found ? g_dir_read_name(d) : nullptr) {
        if (name[0] == '.')
            continue;
        g_autofree char *entry = g_build_filename(dir, name, nullptr);
        int fd = open(entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        uint64_t dev = 0, ino = 0;
        char *doc = nullptr;
        if (entry_live(entry, fd) && read_entry(fd, &dev, &ino, &doc)) {
            found = (exists && st.st_dev == dev && st.st_ino == ino) || file_same(path, doc);
            g_free(doc);
        }
        close(fd);
    }
    g_dir_close(d);
    return found;
}
