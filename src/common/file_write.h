/* Writing a file the user owns without losing what it was: the file a write
 * through a symbolic link must change, the metadata a new copy takes over
 * before it takes the file's place, content copied into a file in place (a
 * file with other hard links keeps them), an append taken back, and the
 * cause of a failure in a sentence that names the file and its folder. */
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>

/* The file a write to path must change: path itself, or for a symbolic link
 * the file it finally names, so that the link stays a link. Owned. */
char *file_write_target(const char *path);

/* Creates the file at path, or empties the one there, readable and writable
 * by its owner only, refusing a symbolic link in its place: a copy of a
 * private document is never open to others while it is written. Answers 0
 * or errno. */
int file_start_private(const char *path);

/* The permission bits this process's umask gives a new file. */
mode_t file_new_file_mode(void);

/* Gives the file at path the permission bits of st and, where the process
 * may, its owner and group (a user may not give a file away; that is not a
 * failure). Answers 0, or the errno of a failed change of the bits. */
int file_take_metadata(const char *path, const struct stat *st);

/* Copies the whole content of the file from into the file to, created with
 * mode 0600 when missing, else cut and written in place so that it keeps its
 * inode (links, permissions, owner); then syncs it. Answers 0, or the errno
 * of the step that failed (to may then hold part of the content). */
int file_copy_content(const char *from, const char *to);

/* Syncs the file at path to the disk. Answers 0 or errno. */
int file_sync(const char *path);

/* The bytes of the file at path from offset from to offset to (owned, len in
 * *len; null with *len 0 when the range is empty or cannot be read). */
char *file_read_range(const char *path, int64_t from, int64_t to, size_t *len);

/* Takes back a failed append: writes tail (len bytes) at offset at, cuts the
 * file at path to size and syncs it. Answers 0 or the errno of the failure. */
int file_restore_end(const char *path, int64_t at, const char *tail, size_t len, int64_t size);

/* The common causes of a failed write. */
enum class FileFault {
    other,
    no_space,      /* the disk or the user's quota is full, or a file size limit */
    no_permission, /* the folder or the file may not be written */
    read_only,     /* the file system is mounted read-only */
    gone,          /* the file or its folder is no longer there */
};

FileFault file_fault_of_errno(int err);
/* The cause a failure message names through the system's own words for an
 * error (as the engine quotes them); other when it names none. */
FileFault file_fault_of_message(const char *message);

/* The translated clause that says why path could not be written, naming the
 * file and its folder; detail (the engine's text, may be null) follows only
 * where the cause is not one of the common ones. Owned. */
char *file_fault_sentence(const char *path, FileFault fault, const char *detail);
/* The same clause for a failed system call's errno, with the system's words
 * for it as the detail. Owned. */
char *file_errno_sentence(const char *path, int err);
