/* Whether two paths name the same file, the size of a file, and the identity
 * of a file as it was when a document was read from it. */
#pragma once

#include <stdint.h>

/* True when a and b name the same file: the same device and inode when both
 * exist, else the same canonical path (the folder with every link resolved,
 * the base name as given), so a file not yet written matches its own name
 * reached another way. False when either is null. */
bool file_same(const char *a, const char *b);

/* True when something has the name path, a dangling symbolic link too. */
bool file_present(const char *path);

/* True when the open file fd still has the name path: path names that
 * file itself (not a link to it). */
bool file_still_named(int fd, const char *path);

/* The size in bytes of the file at path (links followed); false when its
 * status cannot be read. */
bool file_size(const char *path, int64_t *size);

/* What tells a file apart from another one put in its place or written over
 * since: its device and inode, size, modification time and status change time
 * (which, unlike the modification time, no program can set back). */
struct FileStamp {
    uint64_t dev;
    uint64_t ino;
    int64_t size;
    int64_t mtime_ns;
    int64_t ctime_ns;
    bool valid; /* false: the file could not be read when stamped */
};

struct stat;

/* The stamp of the file at path (links followed); an invalid stamp when its
 * status cannot be read. */
FileStamp file_stamp_read(const char *path);
/* The stamp of an open file. */
FileStamp file_stamp_of_fd(int fd);
/* The stamp of a status already read. */
FileStamp file_stamp_of(const struct stat &st);

enum class FileChange {
    none,      /* the same file, as it was */
    replaced,  /* another file in its place */
    rewritten, /* the same file, written since */
    gone,      /* no file at the path any more */
};

/* The birth time of the open file fd in nanoseconds, which no program can
 * set and which a new file in a reused inode does not share; -1 where the
 * file system does not keep it. */
int64_t file_birth_of_fd(int fd);
/* The same for the file at path (links followed). */
int64_t file_birth_of(const char *path);

/* How the file at path differs from the stamp taken earlier. An invalid
 * stamp counts as replaced: nothing is known of what was read. */
FileChange file_stamp_compare(const char *path, const FileStamp &stamp);
/* How a stamp taken now differs from one taken earlier. */
FileChange file_stamp_diff(const FileStamp &now, const FileStamp &then);
