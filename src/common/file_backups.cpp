#include "common/file_backups.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <inttypes.h>

#include "common/app_folder.h"
#include "common/file_write.h"

namespace {

/* The record's path: "<device>-<inode>" in the program's "backups" folder
 * of the user's state folder (owned). */
char *record_path(const FileStamp &file)
{
    g_autofree char *name = g_strdup_printf("%" PRIu64 "-%" PRIu64, file.dev, file.ino);
    return g_build_filename(g_get_user_state_dir(), APP_CONFIG_FOLDER, "backups", name,
                            nullptr);
}

} // namespace

bool file_backup_record(const FileStamp &file, const char *backup)
{
    if (!file.valid)
        return false;
    g_autofree char *record = record_path(file);
    g_autofree char *dir = g_path_get_dirname(record);
    if (g_mkdir_with_parents(dir, 0700) != 0)
        return false;
    g_autofree char *absolute = g_canonicalize_filename(backup, nullptr);
    /* Written to a new file that then takes the record's name, synced. */
    if (!g_file_set_contents_full(record, absolute, -1, G_FILE_SET_CONTENTS_DURABLE, 0600,
                                  nullptr))
        return false;
    return file_sync_folder(record) == 0;
}

void file_backup_forget(const FileStamp &file)
{
    if (!file.valid)
        return;
    g_autofree char *record = record_path(file);
    g_unlink(record);
}

char *file_backup_recorded(const char *path)
{
    FileStamp file = file_stamp_read(path);
    if (!file.valid)
        return nullptr;
    g_autofree char *record = record_path(file);
    char *backup = nullptr;
    if (!g_file_get_contents(record, &backup, nullptr, nullptr))
        return nullptr;
    GStatBuf st;
    if (*backup && g_lstat(backup, &st) == 0)
        return backup;
    g_free(backup);
    g_unlink(record);
    return nullptr;
}
