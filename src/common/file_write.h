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

/* Creates a side file beside the file at target, hidden and named for it and
 * for kind ("tmp", "bak") with a unique ending (the part taken from target's
 * name shortened so that the name fits the folder's limit): created
 * exclusively (never through a link planted at its name), readable and
 * writable by its owner only, and locked (flock) for as long as the
 * descriptor is open, so that no instance of the program takes it for a
 * leftover while it is written. Answers the open descriptor and its path
 * (*path, owned), or -1 with errno set. */
int file_create_side(const char *target, const char *kind, char **path);
/* Makes file_create_side name its files through a hidden name, as where the
 * file system cannot make a file without a name (for tests). */
void file_create_side_without_tmpfile(bool without);
/* Whether a file name (without folder) is one file_create_side gives. */
bool file_is_side_name(const char *name);
/* For the side file at path: the file in its folder it was made for
 * (*document, owned; the first file whose name starts as the side file's
 * shortened part does, where the name had to be shortened; the path it
 * would have when none is there) and its kind (*kind, owned); either may be
 * null. False for a name that is not a side file's. */
bool file_side_parts(const char *path, char **document, char **kind);
/* Whether the file at path is in use: locked by the write that made it
 * (in any process of any user), open as a document in an instance of the
 * program, or not a plain file this user can open to tell. */
bool file_side_in_use(const char *path);
/* Whether the side file at path is still being written: held locked by the
 * write that made it (in any process of any user). */
bool file_side_being_written(const char *path);
/* The side files of this program in the folder of the file at target, of
 * whatever file they were made for (left by an interrupted write): plain
 * files with a side file's name that are not in use, a null-terminated list
 * of paths in name order (owned, null when there are none). */
char **file_list_sides(const char *target);
/* Removes the side file at path, checked again first: a name of a side file
 * that is a plain file (not a link nor a folder), opened without following a
 * link, locked without waiting and still the file of that name, that is not
 * open as a document in an instance of the program; then syncs the folder.
 * Answers 0, or EINVAL for what is not a side file, EBUSY for one in use, or
 * the errno of the step that failed. */
int file_remove_side(const char *path);

/* Gives the backup open on fd of the file whose status is st the readers of
 * that file, within what this process may set: the file's owner and group
 * (its group only, for a member of it; else its bits for the group are
 * dropped), the file's read permission bits and its owner's write bit, and
 * where the backup's owner is not the file's own, an access list entry that
 * lets the file's owner read it. Answers 0, or the errno of the change of
 * the permission bits. */
int file_give_readers(int fd, const struct stat *st);

/* Whether this process may write the file at path: 0, or EACCES for a file
 * it may not write (a read-only file, as is one without any write permission
 * bit, whoever the process is), EROFS for a read-only disk. */
int file_may_write(const char *path);

/* The permission bits this process's umask gives a new file. */
mode_t file_new_file_mode(void);

/* Gives the open file fd the extended attributes of the file at from (its
 * access control list and user attributes; security labels where the
 * process may), then, where the process may, the owner and group of st, then
 * its permission bits (a user may not give a file away; that is not a
 * failure). Answers 0, or the errno of the change that failed. */
int file_take_metadata(int fd, const char *from, const struct stat *st);

/* Copies the whole content of the open file in into the open file out
 * (emptied first, so that it keeps its inode: links, permissions, owner),
 * then syncs out. Answers 0, or the errno of the step that failed (out may
 * then hold part of the content). */
int file_copy_fd(int in, int out);

/* Syncs the folder of the file at path, so that a name given, changed or
 * taken away there lasts. Answers 0 or errno. */
int file_sync_folder(const char *path);

/* The path of the record "<device>-<inode><suffix>" in the program's folder
 * named folder of the user's state folder (owned). */
char *file_state_record_path(const char *folder, uint64_t dev, uint64_t ino, const char *suffix);

/* The program's "aside" folder of the user's state folder, where side files
 * of a file whose folder takes no new file are kept (owned). */
char *file_aside_folder(void);

/* Writes text as the record at path: its folder made private if missing, the
 * text written to a new file (0600) that then takes the name, synced with
 * its folder. False when any step failed. */
bool file_state_record_write(const char *path, const char *text);

/* The bytes of the open file fd from offset from to offset to (owned, len in
 * *len; null with *len 0 when the range is empty or cannot be read). */
char *file_read_range(int fd, int64_t from, int64_t to, size_t *len);

/* Takes back a failed append to the open file fd: writes tail (len bytes) at
 * offset at and cuts the file to size; the caller syncs it. Answers 0 or the
 * errno of the failure. */
int file_restore_end(int fd, int64_t at, const char *tail, size_t len, int64_t size);

/* The common causes of a failed write. */
enum class FileFault {
    other,
    no_space,      /* the disk or the user's quota is full, or a file size limit */
    no_permission, /* the folder or the file may not be written */
    read_only,     /* the file system is mounted read-only */
    file_read_only, /* the file itself may not be written */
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
