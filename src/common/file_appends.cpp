#include "common/file_appends.h"

#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "common/file_write.h"

namespace {

/* The bytes before the noted end that the digest covers: enough to tell the
 * file written otherwise since, without reading all of a large file. */
constexpr int64_t digest_span = 64 * 1024;
/* Where a finished update's end mark must be: among the last bytes. */
constexpr int64_t end_span = 1024;

/* The note on the file: "<device> <inode> <length> <digest>", the file's
 * own identity first, so that a note copied to another file with its
 * attributes applies to nothing there. */
constexpr char note_attribute[] = "user.zuzodezur.append";

/* The note's path where the file takes no attribute: "<device>-<inode>" in
 * the program's "appends" folder of the user's state folder (owned); it
 * holds "<length> <digest>". */
char *record_path(uint64_t dev, uint64_t ino)
{
    return file_state_record_path("appends", dev, ino, "");
}

/* The SHA-256 digest, in hexadecimal, of the bytes before offset end of the
 * open file fd (at most digest_span of them); owned, null when they cannot be
 * read. */
char *tail_digest(int fd, int64_t end)
{
    int64_t from = end > digest_span ? end - digest_span : 0;
    size_t len = 0;
    g_autofree char *bytes = file_read_range(fd, from, end, &len);
    if (!bytes && end > from)
        return nullptr;
    return g_compute_checksum_for_data(G_CHECKSUM_SHA256, (const guchar *)(bytes ? bytes : ""),
                                       len);
}

/* The length and the digest "<length> <digest>" gives (the digest owned);
 * false when text is not such a note. */
bool parse_note(const char *text, int64_t *size, char **digest)
{
    char hex[65];
    if (sscanf(text, "%" SCNd64 " %64[0-9a-f]", size, hex) != 2 || *size <= 0 ||
        strlen(hex) != 64)
        return false;
    *digest = g_strdup(hex);
    return true;
}

/* The note of the open file fd (stamped file): on the file itself, else in
 * the user's state folder. False when there is none or it cannot be read. */
bool note_read(int fd, const FileStamp &file, int64_t *size, char **digest)
{
    char value[256];
    ssize_t len = fgetxattr(fd, note_attribute, value, sizeof value - 1);
    if (len > 0) {
        value[len] = '\0';
        uint64_t dev = 0, ino = 0;
        int used = 0;
        if (sscanf(value, "%" SCNu64 " %" SCNu64 " %n", &dev, &ino, &used) == 2 &&
            dev == file.dev && ino == file.ino && parse_note(value + used, size, digest))
            return true;
        /* Came with the attributes of another file: taken away where this
         * user may. */
        fremovexattr(fd, note_attribute);
    }
    g_autofree char *path = record_path(file.dev, file.ino);
    g_autofree char *text = nullptr;
    return g_file_get_contents(path, &text, nullptr, nullptr) && parse_note(text, size, digest);
}

/* Whether the bytes of the open file fd after offset from end with a finished
 * update: its cross-reference offset and end mark, then at most line ends. */
bool ends_finished(int fd, int64_t from, int64_t size)
{
    int64_t start = size - from > end_span ? size - end_span : from;
    size_t len = 0;
    g_autofree char *last = file_read_range(fd, start, size, &len);
    if (!last)
        return false;
    while (len > 0 && g_ascii_isspace(last[len - 1]))
        len--;
    constexpr char mark[] = "%%EOF";
    constexpr size_t mark_len = sizeof mark - 1;
    if (len < mark_len || memcmp(last + len - mark_len, mark, mark_len) != 0)
        return false;
    return g_strstr_len(last, (gssize)len, "startxref") != nullptr;
}

/* The noted length of the open file fd when its note applies (see
 * file_append_unfinished), with the file's stamp in *file; 0 otherwise, the
 * note removed unless it was only unreadable for now. */
int64_t unfinished_of_fd(int fd, FileStamp *file)
{
    *file = file_stamp_of_fd(fd);
    int64_t noted = 0;
    g_autofree char *digest = nullptr;
    if (!file->valid || !note_read(fd, *file, &noted, &digest))
        return 0;
    g_autofree char *now = file->size > noted ? tail_digest(fd, noted) : nullptr;
    if (now && strcmp(now, digest) == 0 && !ends_finished(fd, noted, file->size))
        return noted;
    file_append_forget(fd);
    return 0;
}

/* Opens a new file for the bytes cut away from the file at path (device and
 * inode in file): "<name>.cut-off" beside it (numbered when the name is
 * taken), else in the program's "cut-off" folder of the user's state folder.
 * The descriptor, its path in *kept (owned), or -1 with errno set. */
int open_keeper(const char *path, const FileStamp &file, char **kept)
{
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    g_autofree char *aside = file_state_record_path("cut-off", file.dev, file.ino, "");
    g_autofree char *aside_dir = g_path_get_dirname(aside);
    int err = 0;
    for (int place = 0; place < 2; place++) {
        if (place == 1 && g_mkdir_with_parents(aside_dir, 0700) != 0)
            break;
        for (int n = 1; n < 100; n++) {
            const char *base = place == 0 ? path : aside;
            g_autofree char *name = n == 1 ? g_strdup_printf("%s.cut-off", base)
                                           : g_strdup_printf("%s.cut-off-%d", base, n);
            int fd = open(name, flags, 0600);
            if (fd >= 0) {
                *kept = g_steal_pointer(&name);
                return fd;
            }
            if (errno != EEXIST)
                break;
        }
        err = err ? err : errno;
    }
    errno = err ? err : EEXIST;
    return -1;
}

/* Keeps the bytes of the open file fd (stamped file, at path) from offset
 * from to its end in a new file (see open_keeper), synced with its folder
 * and given the readers of the file. Its path (owned), or null with errno
 * set (nothing is left behind). */
char *keep_cut_off(int fd, const char *path, const FileStamp &file, int64_t from)
{
    size_t len = 0;
    g_autofree char *bytes = file_read_range(fd, from, file.size, &len);
    if (!bytes || (int64_t)len != file.size - from) {
        errno = EIO;
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0)
        return nullptr;
    g_autofree char *kept = nullptr;
    int out = open_keeper(path, file, &kept);
    if (out < 0)
        return nullptr;
    int err = file_restore_end(out, 0, bytes, len, (int64_t)len);
    if (!err)
        err = file_give_readers(out, &st);
    if (!err && fsync(out) != 0)
        err = errno;
    close(out);
    if (!err)
        err = file_sync_folder(kept);
    if (err) {
        g_unlink(kept);
        errno = err;
        return nullptr;
    }
    return g_steal_pointer(&kept);
}

} // namespace

bool file_append_note(const FileStamp &file, int fd, int64_t size)
{
    if (!file.valid)
        return false;
    g_autofree char *digest = tail_digest(fd, size);
    if (!digest)
        return false;
    g_autofree char *note = g_strdup_printf("%" PRIu64 " %" PRIu64 " %" PRId64 " %s", file.dev,
                                            file.ino, size, digest);
    /* On the file, so that whoever opens it next is told, whichever user
     * wrote it; synced with the file before a byte is appended. */
    if (fsetxattr(fd, note_attribute, note, strlen(note), 0) == 0 && fsync(fd) == 0)
        return true;
    fremovexattr(fd, note_attribute);
    g_autofree char *record = record_path(file.dev, file.ino);
    g_autofree char *text = g_strdup_printf("%" PRId64 " %s\n", size, digest);
    return file_state_record_write(record, text);
}

void file_append_forget(int fd)
{
    fremovexattr(fd, note_attribute);
    FileStamp file = file_stamp_of_fd(fd);
    if (!file.valid)
        return;
    g_autofree char *record = record_path(file.dev, file.ino);
    if (g_unlink(record) == 0)
        file_sync_folder(record);
}

int64_t file_append_unfinished(const char *path)
{
    int fd = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0)
        return 0;
    FileStamp file;
    int64_t noted = unfinished_of_fd(fd, &file);
    close(fd);
    return noted;
}

int file_append_cut_back(const char *path, char **kept)
{
    *kept = nullptr;
    /* Refused as every write of a file this user may not write is. */
    if (int err = path ? file_may_write(path) : ENOENT)
        return err;
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return errno;
    /* Checked on the descriptor that is cut: the file the note is about, its
     * bytes before the noted end as they were. */
    FileStamp file;
    int64_t noted = unfinished_of_fd(fd, &file);
    int err = noted > 0 ? 0 : ENOENT;
    g_autofree char *keeper = nullptr;
    if (!err && !(keeper = keep_cut_off(fd, path, file, noted)))
        err = errno;
    /* Nothing added while the end was kept: only bytes kept are cut. */
    if (!err && file_stamp_of_fd(fd).size != file.size)
        err = ENOENT;
    if (!err && ftruncate(fd, (off_t)noted) != 0)
        err = errno;
    if (!err && fsync(fd) != 0)
        err = errno;
    if (!err)
        file_append_forget(fd);
    /* Kept bytes go again only while the file still holds them. */
    if (err && keeper && file_stamp_of_fd(fd).size >= file.size && g_unlink(keeper) == 0) {
        file_sync_folder(keeper);
        g_clear_pointer(&keeper, g_free);
    }
    close(fd);
    *kept = g_steal_pointer(&keeper);
    return err;
}
