/*
 * Tells whether paths, open descriptors and earlier readings mean the same file, from the device,
 * inode, size and times the system reports. Stamps taken from a path or a descriptor both go
 * through file_stamp_of, so file_stamp_diff can compare them field by field. Nothing is kept
 * between calls, and a status that cannot be read comes back as false, -1 or an invalid stamp.
 */
#include "common/file_identity.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <sys/stat.h>

/* The canonical form of a path that may not exist yet: its folder resolved,
 * the base name kept. */
static char *canonical_or_planned(const char *path)
{
    // realpath allocates with malloc, so its result is copied into GLib memory, which callers
    // release with g_free.
    if (char *canonical = realpath(path, nullptr)) {
        char *copy = g_strdup(canonical);
        free(canonical);
        return copy;
    }
    g_autofree char *absolute = g_canonicalize_filename(path, nullptr);
    g_autofree char *folder = g_path_get_dirname(absolute);
    g_autofree char *base = g_path_get_basename(absolute);
    // Only the folder has to exist: where /a links to /b, a missing /a/new.txt becomes /b/new.txt.
    // If the folder is missing too, links stay unresolved.
    char *real_folder = realpath(folder, nullptr);
    if (!real_folder)
        return g_strdup(absolute);
    char *joined = g_build_filename(real_folder, base, nullptr);
    free(real_folder);
    return joined;
}

bool file_same(const char *a, const char *b)
{
    if (!a || !b || !*a || !*b)
        return false;
    GStatBuf sa, sb;
    if (g_stat(a, &sa) == 0 && g_stat(b, &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    g_autofree char *ca = canonical_or_planned(a);
    g_autofree char *cb = canonical_or_planned(b);
    return strcmp(ca, cb) == 0;
}

bool file_present(const char *path)
{
    GStatBuf st;
    return path && g_lstat(path, &st) == 0;
}

bool file_still_named(int fd, const char *path)
{
    struct stat opened, named;
    return fd >= 0 && path && fstat(fd, &opened) == 0 && opened.st_nlink > 0 &&
           lstat(path, &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

bool file_size(const char *path, int64_t *size)
{
    GStatBuf st;
    if (!path || g_stat(path, &st) != 0)
        return false;
    *size = (int64_t)st.st_size;
    return true;
}

FileStamp file_stamp_of(const struct stat &st)
{
    FileStamp stamp = {};
    stamp.dev = (uint64_t)st.st_dev;
    stamp.ino = (uint64_t)st.st_ino;
    stamp.size = (int64_t)st.st_size;
    // Seconds are widened before multiplying; 2 s and 5 ns give 2000000005.
    stamp.mtime_ns = (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
    stamp.ctime_ns = (int64_t)st.st_ctim.tv_sec * 1000000000 + st.st_ctim.tv_nsec;
    stamp.valid = true;
    return stamp;
}

FileStamp file_stamp_read(const char *path)
{
    struct stat st;
    if (!path || stat(path, &st) != 0)
        return FileStamp{};
    return file_stamp_of(st);
}

FileStamp file_stamp_of_fd(int fd)
{
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        return FileStamp{};
    return file_stamp_of(st);
}

FileChange file_stamp_diff(const FileStamp &now, const FileStamp &then)
{
    // Tested first, so two invalid stamps give gone, not replaced.
    if (!now.valid)
        return FileChange::gone;
    if (!then.valid || now.dev != then.dev || now.ino != then.ino)
        return FileChange::replaced;
    // A change of mode or owner moves the status change time, so it also counts as rewritten.
    bool same = now.size == then.size && now.mtime_ns == then.mtime_ns &&
                now.ctime_ns == then.ctime_ns;
    return same ? FileChange::none : FileChange::rewritten;
}

FileChange file_stamp_compare(const char *path, const FileStamp &stamp)
{
    return file_stamp_diff(file_stamp_read(path), stamp);
}

namespace {

int64_t birth_at(int dirfd, const char *path, int flags)
{
    struct statx stx;
    // statx can succeed without a birth time; the returned mask tells whether the field was filled
    // in.
    if (statx(dirfd, path, flags, STATX_BTIME, &stx) != 0 || !(stx.stx_mask & STATX_BTIME))
        return -1;
    return (int64_t)stx.stx_btime.tv_sec * 1000000000 + stx.stx_btime.tv_nsec;
}

} // namespace

int64_t file_birth_of_fd(int fd)
{
    // With AT_EMPTY_PATH the empty path means the descriptor itself.
    return fd < 0 ? -1 : birth_at(fd, "", AT_EMPTY_PATH);
}

int64_t file_birth_of(const char *path)
{
    return path ? birth_at(AT_FDCWD, path, 0) : -1;
}
