#include "common/file_backups.h"

#include <errno.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "common/file_write.h"

namespace {

/* The mark on a file: "<device> <inode>\n<backup path>", the file's own
 * identity first, so that a mark copied to another file with its attributes
 * names nothing there. */
constexpr char mark_name[] = "user.zuzodezur.backup";

constexpr char backup_kind[] = "";
constexpr char copy_kind[] = "-copy";

/* The record's path: "<device>-<inode><kind>" in the program's "backups"
 * folder of the user's state folder (owned). */
char *record_path(uint64_t dev, uint64_t ino, const char *kind)
{
    return file_state_record_path("backups", dev, ino, kind);
}

/* What a record holds: the side file's path, then one line for each thing
 * known of its file: "birth <ns>", "mtime <ns>", "marked" (the file was
 * given the mark too). A record of an earlier edition holds the path only. */
struct Record {
    char *side = nullptr;
    int64_t birth = -1;
    int64_t mtime = -1;
    bool marked = false;
    ~Record() { g_free(side); }
};

bool write_record(const char *record, const char *side, const Record &known)
{
    g_autoptr(GString) text = g_string_new(nullptr);
    g_autofree char *absolute = g_canonicalize_filename(side, nullptr);
    g_string_append_printf(text, "%s\n", absolute);
    if (known.birth >= 0)
        g_string_append_printf(text, "birth %" PRId64 "\n", known.birth);
    if (known.mtime >= 0)
        g_string_append_printf(text, "mtime %" PRId64 "\n", known.mtime);
    if (known.marked)
        g_string_append(text, "marked\n");
    return file_state_record_write(record, text->str);
}

bool read_record(const char *record, Record *r)
{
    g_autofree char *text = nullptr;
    if (!g_file_get_contents(record, &text, nullptr, nullptr))
        return false;
    g_auto(GStrv) lines = g_strsplit(text, "\n", -1);
    if (!lines[0] || !*lines[0])
        return false;
    r->side = g_strdup(lines[0]);
    for (int i = 1; lines[i]; i++) {
        if (sscanf(lines[i], "birth %" SCNd64, &r->birth) == 1 ||
            sscanf(lines[i], "mtime %" SCNd64, &r->mtime) == 1)
            continue;
        r->marked = r->marked || strcmp(lines[i], "marked") == 0;
    }
    return true;
}

/* The side file the record at record names for the file at path (status
 * st), when the record is of that file and the side file is still there
 * (owned); otherwise the record is removed. unmarked: the file can be seen
 * to carry no mark. */
char *recorded_side(const char *record, const char *path, const struct stat &st, bool unmarked)
{
    Record r;
    if (!read_record(record, &r))
        return nullptr;
    int64_t birth = r.birth >= 0 ? file_birth_of(path) : -1;
    int64_t mtime = (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
    /* Only what tells the file apart from a later one in its inode names
     * the side file as its: a record that keeps neither its birth time nor
     * its modification time names nothing. */
    bool told = (r.birth >= 0 && birth == r.birth) || (r.mtime >= 0 && mtime == r.mtime);
    bool other_file = !told || (r.marked && unmarked);
    if (!other_file && file_present(r.side))
        return g_steal_pointer(&r.side);
    g_unlink(record);
    return nullptr;
}

} // namespace

BackupNamed file_backup_record(int fd, const char *backup)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return BackupNamed::none;
    g_autofree char *absolute = g_canonicalize_filename(backup, nullptr);
    g_autofree char *mark = g_strdup_printf("%" PRIu64 " %" PRIu64 "\n%s", (uint64_t)st.st_dev,
                                            (uint64_t)st.st_ino, absolute);
    Record known;
    known.birth = file_birth_of_fd(fd);
    known.marked = fsetxattr(fd, mark_name, mark, strlen(mark), 0) == 0 && fsync(fd) == 0;
    g_autofree char *record = record_path(st.st_dev, st.st_ino, backup_kind);
    bool recorded = write_record(record, absolute, known) && known.birth >= 0;
    return known.marked ? BackupNamed::by_mark
                        : recorded ? BackupNamed::by_record : BackupNamed::none;
}

void file_backup_forget(int fd)
{
    fremovexattr(fd, mark_name);
    struct stat st;
    if (fstat(fd, &st) != 0)
        return;
    g_autofree char *record = record_path(st.st_dev, st.st_ino, backup_kind);
    g_unlink(record);
}

char *file_backup_recorded(const char *path)
{
    struct stat st;
    if (!path || stat(path, &st) != 0)
        return nullptr;
    char value[4096 + 64];
    ssize_t len = getxattr(path, mark_name, value, sizeof value - 1);
    bool unmarked = len < 0 && errno == ENODATA;
    if (len > 0) {
        value[len] = '\0';
        uint64_t dev = 0, ino = 0;
        int used = 0;
        bool ours = sscanf(value, "%" SCNu64 " %" SCNu64 "\n%n", &dev, &ino, &used) == 2 &&
                    used > 0 && dev == (uint64_t)st.st_dev && ino == (uint64_t)st.st_ino;
        if (ours && file_present(value + used))
            return g_strdup(value + used);
        /* A mark that names nothing any more, or came with the attributes
         * of another file: taken away where this user may. */
        unmarked = removexattr(path, mark_name) == 0;
    }
    g_autofree char *record = record_path(st.st_dev, st.st_ino, backup_kind);
    return recorded_side(record, path, st, unmarked);
}

bool file_backup_needed(const char *backup)
{
    g_autofree char *document = nullptr;
    g_autofree char *kind = nullptr;
    if (!file_side_parts(backup, &document, &kind) || strcmp(kind, "bak") != 0)
        return false;
    g_autofree char *named = file_backup_recorded(document);
    if (named && file_same(named, backup))
        return true;
    /* A backup kept away from its file (in the user's state folder) is
     * needed for as long as a record of this user names it. */
    g_autofree char *any = record_path(0, 0, backup_kind);
    g_autofree char *dir = g_path_get_dirname(any);
    g_autofree char *absolute = g_canonicalize_filename(backup, nullptr);
    bool found = false;
    if (GDir *d = g_dir_open(dir, 0, nullptr)) {
        while (const char *name = !found ? g_dir_read_name(d) : nullptr) {
            g_autofree char *record = g_build_filename(dir, name, nullptr);
            Record r;
            found = !g_str_has_suffix(name, copy_kind) && read_record(record, &r) &&
                    strcmp(r.side, absolute) == 0;
        }
        g_dir_close(d);
    }
    return found;
}

FileStamp file_copy_record(const char *source, const char *copy)
{
    FileStamp stamp = file_stamp_read(source);
    if (!stamp.valid)
        return stamp;
    /* The source is not written by its copy: its modification time tells it
     * apart where its birth time is not kept. */
    Record known;
    known.birth = file_birth_of(source);
    if (known.birth < 0)
        known.mtime = stamp.mtime_ns;
    g_autofree char *record = record_path(stamp.dev, stamp.ino, copy_kind);
    write_record(record, copy, known);
    return stamp;
}

void file_copy_forget(const FileStamp &source)
{
    if (!source.valid)
        return;
    g_autofree char *record = record_path(source.dev, source.ino, copy_kind);
    g_unlink(record);
}

char *file_copy_recorded(const char *path)
{
    struct stat st;
    if (!path || stat(path, &st) != 0)
        return nullptr;
    g_autofree char *record = record_path(st.st_dev, st.st_ino, copy_kind);
    return recorded_side(record, path, st, false);
}
