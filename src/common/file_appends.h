/* Notes of updates being added to the end of a file: before an append, the
 * file's length and a digest of the bytes before its end are noted on the
 * file itself (an extended attribute, which every user who can read the file
 * can read), or, where the file system keeps none, in the user's state folder
 * under the file's device and inode, so that the next open can tell an update
 * that did not finish (a kill, a power cut) and the file can be cut back to
 * what it was. A finished append removes its note. */
#pragma once

#include <stdint.h>

#include "common/file_identity.h"

/* Notes that the open file fd (stamped file) is about to be appended to at
 * offset size, and syncs the note; false when it could not be written. */
bool file_append_note(const FileStamp &file, int fd, int64_t size);
/* Removes the note of the open file fd, if any. */
void file_append_forget(int fd);
/* The length the file at path (links followed) had before an update that did
 * not finish was added to its end: the noted length, when the file is longer
 * than that, still holds the noted bytes before it and does not end with a
 * finished update; 0 when no note applies. A note that no longer applies (the
 * append finished, or the file was written otherwise since) is removed. */
int64_t file_append_unfinished(const char *path);
/* Cuts the file at path (links followed) back to the length noted before an
 * update that did not finish, once the bytes before that length are checked
 * against the note's digest; syncs the file and removes the note. Nothing is
 * lost: the bytes cut away (the unfinished update, and whatever was added
 * after it since) are first kept in a new file named *kept (owned), beside
 * the file where its folder takes one, else in the user's state folder, and
 * readable by whoever may read the file. 0, or EACCES for a file this process
 * may not write (file_may_write), ENOENT when no note applies to the file or
 * it changed while it was being cut, or the errno of the step that failed
 * (the file is then as it was, *kept null, unless only the sync of the
 * cut failed: *kept then names the bytes cut away). */
int file_append_cut_back(const char *path, char **kept);
