/* What names the side files an interrupted write leaves for a file where an
 * open of the file under another name, or of another file, would not look:
 * the backup a write in place keeps while it copies new content into a file,
 * named by a mark on the file itself (an extended attribute that whoever may
 * read the file may read, so that its owner is told of a backup another user
 * left) and by a record in the writer's state folder under the file's device
 * and inode (where the file system keeps no such attribute); and the
 * unfinished copy a Save As writes in its target's folder, recorded under the
 * document it was made from. A record keeps what tells its file apart from a
 * later one in the same inode (its birth time, its mark, or for a copy's
 * source its modification time), and is dropped when the file is another. */
#pragma once

#include "common/file_identity.h"

/* How a backup is named for its file: not at all, by a record only this
 * user's opens read, or by the mark every reader of the file reads. */
enum class BackupNamed { none, by_record, by_mark };
/* Records that the side file backup holds the former content of the open
 * file fd: marks the file and writes the record, both synced; answers how
 * the backup is named (a record counts only where it keeps the file's birth
 * time, which tells the file apart from a later one in its inode). */
BackupNamed file_backup_record(int fd, const char *backup);
/* Takes the mark and the record of the open file fd away. */
void file_backup_forget(int fd);
/* The backup named for the file at path (links followed), when it is still
 * there (owned); null when none is. A mark or a record that names no backup
 * any more, or that was made for another file in the same inode, is
 * removed. */
char *file_backup_recorded(const char *path);

/* Whether the side file at backup is the backup of a write into its file
 * that did not finish: the file it was made for (in its folder) still names
 * it. Such a backup holds the only whole copy of the file's former content
 * and is never a leftover to remove. */
bool file_backup_needed(const char *backup);

/* Records that the side file copy is an unfinished copy made from the file
 * at source, synced; answers the source's stamp to forget it by (invalid when
 * the source could not be read). */
FileStamp file_copy_record(const char *source, const char *copy);
/* Removes the record of a copy made from the file stamped source. */
void file_copy_forget(const FileStamp &source);
/* The unfinished copy recorded for the file at path, when it is still there
 * (owned); null when none is. A record of a copy that is gone or of another
 * file in the same inode is removed. */
char *file_copy_recorded(const char *path);
