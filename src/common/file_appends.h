/* Notes of updates being added to the end of a file: before an append, the
 * file's length and a digest of the bytes before its end are noted in the
 * user's state folder under the file's device and inode, so that the next
 * open can tell an update that did not finish (a kill, a power cut) and the
 * file can be cut back to what it was. A finished append removes its note. */
#pragma once

#include <stdint.h>

#include "common/file_identity.h"

/* Notes that the open file fd (stamped file) is about to be appended to at
 * offset size, and syncs the note; false when it could not be written. */
bool file_append_note(const FileStamp &file, int fd, int64_t size);
/* Removes the note of the file stamped file, if any. */
void file_append_forget(const FileStamp &file);
/* The length the file at path (links followed) had before an update that did
 * not finish was added to its end: the noted length, when the file is longer
 * than that, still holds the noted bytes before it and does not end with a
 * finished update; 0 when no note applies. A note that no longer applies (the
 * append finished, or the file was written otherwise since) is removed. */
int64_t file_append_unfinished(const char *path);
/* Cuts the file at path (links followed) back to the length noted before an
 * update that did not finish, once the bytes before that length are checked
 * against the note's digest; syncs the file and removes the note. 0, or
 * ENOENT when no note applies to the file, or the errno of the step that
 * failed (the file is then as it was). */
int file_append_cut_back(const char *path);
