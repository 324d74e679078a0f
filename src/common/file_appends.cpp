#include "common/file_appends.h"

#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <inttypes.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "common/file_write.h"

namespace {

/* The bytes before the noted end that the digest covers: enough to tell the
 * file written otherwise since, without reading all of a large file. */
constexpr int64_t digest_span = 64 * 1024;
/* Where a finished update's end mark must be: among the last bytes. */
constexpr int64_t end_span = 1024;

/* The note's path: "<device>-<inode>" in the program's "appends" folder of
 * the user's state folder (owned). */
char *note_path(const FileStamp &file)
{
    return file_state_record_path("appends", file.dev, file.ino, "");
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

/* The note of the file stamped file: the length and the digest it gives.
 * False when there is none or it cannot be read. */
bool note_read(const FileStamp &file, int64_t *size, char **digest)
{
    g_autofree char *path = note_path(file);
    g_autofree char *text = nullptr;
    if (!g_file_get_contents(path, &text, nullptr, nullptr))
        return false;
    g_auto(GStrv) parts = g_strsplit(g_strstrip(text), " ", 2);
    if (g_strv_length(parts) != 2)
        return false;
    char *end = nullptr;
    *size = g_ascii_strtoll(parts[0], &end, 10);
    if (!end || *end || *size <= 0)
        return false;
    *digest = g_strdup(parts[1]);
    return true;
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
 * file_append_unfinished); 0 otherwise, the note removed unless it was only
 * unreadable for now. */
int64_t unfinished_of_fd(int fd)
{
    FileStamp file = file_stamp_of_fd(fd);
    int64_t noted = 0;
    g_autofree char *digest = nullptr;
    if (!file.valid || !note_read(file, &noted, &digest))
        return 0;
    g_autofree char *now = file.size > noted ? tail_digest(fd, noted) : nullptr;
    if (now && strcmp(now, digest) == 0 && !ends_finished(fd, noted, file.size))
        return noted;
    file_append_forget(file);
    return 0;
}

} // namespace

bool file_append_note(const FileStamp &file, int fd, int64_t size)
{
    if (!file.valid)
        return false;
    g_autofree char *digest = tail_digest(fd, size);
    if (!digest)
        return false;
    g_autofree char *note = note_path(file);
    g_autofree char *text = g_strdup_printf("%" PRId64 " %s\n", size, digest);
    return file_state_record_write(note, text);
}

void file_append_forget(const FileStamp &file)
{
    if (!file.valid)
        return;
    g_autofree char *note = note_path(file);
    if (g_unlink(note) == 0)
        file_sync_folder(note);
}

int64_t file_append_unfinished(const char *path)
{
    int fd = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0)
        return 0;
    int64_t noted = unfinished_of_fd(fd);
    close(fd);
    return noted;
}

int file_append_cut_back(const char *path)
{
    int fd = path ? open(path, O_RDWR | O_CLOEXEC) : -1;
    if (fd < 0)
        return errno;
    /* Checked on the descriptor that is cut: the file the note is about, its
     * bytes before the noted end as they were. */
    int64_t noted = unfinished_of_fd(fd);
    int err = noted > 0 ? 0 : ENOENT;
    if (!err && ftruncate(fd, (off_t)noted) != 0)
        err = errno;
    if (!err && fsync(fd) != 0)
        err = errno;
    if (!err)
        file_append_forget(file_stamp_of_fd(fd));
    close(fd);
    return err;
}
