/* Records of the backups a write in place keeps while it copies new content
 * into a file: kept in the user's state folder under the file's device and
 * inode, so that the file opened under any of its names (another hard link,
 * in another folder) can name the backup a write cut short left. */
#pragma once

#include "common/file_identity.h"

/* Records that the backup at backup (a path) holds the former content of
 * the file stamped file, and syncs the record; false when it could not. */
bool file_backup_record(const FileStamp &file, const char *backup);
/* Removes the record of the file stamped file, if any. */
void file_backup_forget(const FileStamp &file);
/* The backup recorded for the file at path (links followed), when it is
 * still there (owned); null when none is. A record whose backup is gone is
 * removed. */
char *file_backup_recorded(const char *path);
