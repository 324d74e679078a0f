/* Putting a complete new PDF in the place of an open document's file: the new
 * content is written into a private side file beside the file, checked, given
 * the file's metadata and renamed over it in one step, and the document is
 * opened again under its id. A file with other hard links keeps its inode,
 * and so does a file whose copy cannot take its owner, group or attributes:
 * the new content is copied into it once a complete backup of the old one is
 * on the disk. A kill at any step leaves the former or the new content under
 * the document's name, or for a file written in place the former content in
 * a backup that the next open under any of the file's names names. */
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include "common/app_folder.h"
#include "common/file_backups.h"
#include "common/file_write.h"
#include "common/text.h"
#include "worker/engine_call.h"
#include "worker/worker_private.h"

namespace {

void write_document(fz_context *ctx, pdf_document *pdf, fz_output *out, const char *,
                    const pdf_write_options *opts)
{
    pdf_write_document(ctx, pdf, out, opts);
}

constexpr WorkerFileSteps real_steps = {write_document, g_rename, g_unlink, file_copy_fd,
                                        file_take_metadata};

const WorkerFileSteps *steps = &real_steps;

char *unnamed_backup_sentence(const char *file)
{
    g_autofree char *base = g_path_get_basename(file);
    g_autofree char *name = g_filename_display_name(base);
    return g_strdup_printf(_("%s was left as it was: its disk keeps no mark on the file to name "
                             "the copy of its former content that a write into it needs, for "
                             "every user who opens it; a copy can be saved instead"),
                           name);
}

char *backup_gone_sentence(const char *file, const char *backup)
{
    g_autofree char *base = g_path_get_basename(file);
    g_autofree char *name = g_filename_display_name(base);
    return g_strdup_printf(_("%s was left as it was: the copy of its former content, %s, was "
                             "removed before the new content went in"),
                           name, backup);
}

void fail(WorkerResult *result, char *message)
{
    g_free(result->error);
    result->error = message;
    result->offer_save_as = 1;
}

} // namespace

const WorkerFileSteps &worker_file_steps(void)
{
    return *steps;
}

void worker_set_file_steps(const WorkerFileSteps *replacement)
{
    steps = replacement ? replacement : &real_steps;
}

char *worker_write_pdf(fz_context *ctx, pdf_document *pdf, int fd, const char *path,
                       const pdf_write_options *opts)
{
    int copy = dup(fd);
    FILE *file = copy < 0 ? nullptr : fdopen(copy, "r+b");
    if (!file) {
        int err = errno;
        if (copy >= 0)
            close(copy);
        return g_strdup(g_strerror(err));
    }
    /* The output owns file and closes it when dropped. */
    char *failure = engine_call_failure(ctx, [&] {
        fz_output *volatile out = nullptr;
        fz_try(ctx)
        {
            out = fz_new_output_with_file_ptr(ctx, file);
            steps->write(ctx, pdf, out, path, opts);
            fz_close_output(ctx, out);
        }
        fz_always(ctx) fz_drop_output(ctx, out);
        fz_catch(ctx) fz_rethrow(ctx);
    });
    if (!failure && steps->sync(fd) != 0)
        failure = g_strdup(g_strerror(errno));
    return failure;
}

bool worker_side_file_create(const char *target, const char *kind, WorkerSideFile *side,
                             char **error)
{
    side->fd = file_create_side(target, kind, &side->path);
    if (side->fd >= 0)
        return true;
    side->path = nullptr;
    g_free(*error);
    *error = file_errno_sentence(target, errno);
    return false;
}

namespace {

/* Whether the folder of the file at file takes no new file while the file
 * itself is this user's own and may be written: its content may then change
 * in place, with side files kept in the user's state folder. */
bool folder_takes_no_new_file(const char *file)
{
    struct stat st;
    g_autofree char *dir = g_path_get_dirname(file);
    return stat(file, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
           file_may_write(file) == 0 && faccessat(AT_FDCWD, dir, W_OK | X_OK, AT_EACCESS) != 0;
}

} // namespace

bool worker_side_file_for(const char *file, const char *kind, WorkerSideFile *side,
                          char **error)
{
    if (worker_side_file_create(file, kind, side, error))
        return true;
    if (!folder_takes_no_new_file(file))
        return false;
    g_autofree char *base = g_path_get_basename(file);
    g_autofree char *dir = file_aside_folder();
    g_autofree char *aside = g_build_filename(dir, base, nullptr);
    side->fd = g_mkdir_with_parents(dir, 0700) == 0 ? file_create_side(aside, kind, &side->path)
                                                    : -1;
    if (side->fd < 0) {
        int err = errno;
        side->path = nullptr;
        /* The folder's refusal stands, unless the state folder is full. */
        if (file_fault_of_errno(err) == FileFault::no_space) {
            g_free(*error);
            *error = worker_side_fault_sentence(aside, file, FileFault::no_space, nullptr);
        }
        return false;
    }
    g_clear_pointer(error, g_free);
    return true;
}

namespace {

bool same_folder(const char *a, const char *b)
{
    g_autofree char *a_dir = g_path_get_dirname(a);
    g_autofree char *b_dir = g_path_get_dirname(b);
    return strcmp(a_dir, b_dir) == 0;
}

} // namespace

bool worker_side_file_beside(const WorkerSideFile *side, const char *file)
{
    return side->path && same_folder(side->path, file);
}

char *worker_not_writable_sentence(const char *file, int err)
{
    return file_fault_sentence(
        file, err == EROFS ? FileFault::read_only : FileFault::file_read_only, nullptr);
}

char *worker_side_fault_sentence(const char *side_path, const char *file, FileFault fault,
                                 const char *detail)
{
    if (!side_path || same_folder(side_path, file))
        return file_fault_sentence(file, fault, detail);
    g_autofree char *base = g_path_get_basename(file);
    g_autofree char *dir = g_path_get_dirname(side_path);
    g_autofree char *name = g_filename_display_name(base);
    g_autofree char *folder = g_filename_display_name(dir);
    if (fault == FileFault::no_space)
        return g_strdup_printf(_("there is not enough space on the disk to keep a copy of %s "
                                 "in %s"),
                               name, folder);
    if (detail && *detail)
        return g_strdup_printf(_("unable to keep a copy of %s in %s (%s)"), name, folder, detail);
    return g_strdup_printf(_("unable to keep a copy of %s in %s"), name, folder);
}

void worker_side_file_discard(WorkerSideFile *side, char **error)
{
    if (side->fd >= 0)
        close(side->fd);
    side->fd = -1;
    g_autofree char *path = side->path;
    side->path = nullptr;
    if (!path)
        return;
    if (steps->unlink(path) == 0 || !file_present(path)) {
        file_sync_folder(path);
        return;
    }
    g_autofree char *message = *error;
    *error = message ? g_strdup_printf(_("%s; the file %s could not be removed"), message, path)
                     : g_strdup_printf(_("the file %s could not be removed"), path);
}

int worker_side_file_commit(WorkerSideFile *side, const char *target)
{
    if (steps->rename(side->path, target) != 0)
        return errno;
    g_clear_pointer(&side->path, g_free);
    return steps->sync_folder(target);
}

void worker_reopen(int32_t doc_id, const char *path, fz_document *doc)
{
    /* The table's entry may own path: keep a copy across its removal. */
    g_autofree char *reopen_path = g_strdup(path);
    worker_doc_remove(doc_id);
    fz_drop_document(worker_ctx(), doc);
    worker_handle_open(doc_id, reopen_path, nullptr, 1, nullptr);
}

char *worker_damaged_sentence(const char *path)
{
    g_autofree char *base = g_path_get_basename(path);
    g_autofree char *name = g_filename_display_name(base);
    return g_strdup_printf(_("%s is damaged: parts of it could not be read while it was being "
                             "saved, so it was left as it was; a copy can be saved instead"),
                           name);
}

char *worker_saved_but(const char *path, const char *left)
{
    g_autofree char *base = g_path_get_basename(path);
    g_autofree char *name = g_filename_display_name(base);
    return g_strdup_printf(_("%s was saved, but %s"), name, left);
}

char *worker_unsynced_sentence(const char *path, int err)
{
    g_autofree char *base = g_path_get_basename(path);
    g_autofree char *dir = g_path_get_dirname(path);
    g_autofree char *name = g_filename_display_name(base);
    g_autofree char *folder = g_filename_display_name(dir);
    return g_strdup_printf(_("%s in %s was written, but the disk did not confirm that it was "
                             "stored (%s): a power cut or a system failure may still undo it"),
                           name, folder, g_strerror(err));
}

bool worker_rewrite_begin(int32_t doc_id, const char *path, WorkerRewrite *rw,
                          WorkerResult *result)
{
    *rw = WorkerRewrite{doc_id, nullptr, nullptr, {nullptr, -1}};
    if (!worker_own_file_writable(doc_id, result))
        return false;
    rw->path = g_strdup(path);
    rw->file = file_write_target(path);
    if (worker_side_file_for(rw->file, "tmp", &rw->temp, &result->error))
        return true;
    result->offer_save_as = 1;
    g_clear_pointer(&rw->path, g_free);
    g_clear_pointer(&rw->file, g_free);
    return false;
}

char *worker_rewrite_write(WorkerRewrite *rw, pdf_document *pdf, const pdf_write_options *opts)
{
    g_autofree char *failure = worker_write_pdf(worker_ctx(), pdf, rw->temp.fd, rw->temp.path,
                                                opts);
    return failure ? worker_write_failure(rw->file, failure, rw->temp.path) : nullptr;
}

namespace {

void rewrite_free(WorkerRewrite *rw)
{
    g_clear_pointer(&rw->path, g_free);
    g_clear_pointer(&rw->file, g_free);
}

} // namespace

bool worker_copy_takes_metadata(int fd, const char *file, const struct stat &st)
{
    if (steps->metadata(fd, file, &st) != 0)
        return false;
    struct stat now;
    return fstat(fd, &now) == 0 && now.st_uid == st.st_uid && now.st_gid == st.st_gid;
}

void worker_copy_into_file(const char *file, WorkerSideFile *temp, const FileStamp &expected,
                           char **error, char **warning)
{
    auto fail = [error](char *message) {
        g_free(*error);
        *error = message;
    };
    int fd = open(file, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        fail(file_errno_sentence(file, errno));
        return;
    }
    /* A backup an earlier write left unfinished stays named: it holds the
     * content before that write, which this one does not. */
    g_autofree char *earlier = file_backup_recorded(file);
    WorkerSideFile backup = {nullptr, -1};
    if (!worker_side_file_for(file, "bak", &backup, error)) {
        close(fd);
        return;
    }
    /* Whoever may read the file may read its former content, and no one
     * else: a backup of another user's file is its owner's to rescue. */
    struct stat st;
    int err = fstat(fd, &st) == 0 ? file_give_readers(backup.fd, &st) : errno;
    if (!err)
        err = steps->copy(fd, backup.fd);
    if (!err)
        err = file_sync_folder(backup.path);
    const FileStamp stamp = file_stamp_of_fd(fd);
    if (err || file_stamp_diff(stamp, expected) != FileChange::none) {
        fail(err ? worker_side_fault_sentence(backup.path, file, file_fault_of_errno(err),
                                              g_strerror(err))
                 : worker_changed_while_saving(file));
        worker_side_file_discard(&backup, error);
        close(fd);
        return;
    }
    /* Named by a mark on the file, which every user who opens it under any
     * of its names reads, or for a backup kept in this user's own folder by
     * a record too. A backup beside the file that only this user's record
     * names would be a leftover to anyone else: the file is not written. */
    BackupNamed named = earlier ? BackupNamed::by_mark : file_backup_record(fd, backup.path);
    bool beside = worker_side_file_beside(&backup, file);
    if (named == BackupNamed::none || (named == BackupNamed::by_record && beside)) {
        fail(unnamed_backup_sentence(file));
        file_backup_forget(fd);
        worker_side_file_discard(&backup, error);
        close(fd);
        return;
    }
    /* The backup must still be there under its name, as the mark names it,
     * before the file's content goes: a backup another program removed
     * meanwhile would leave nothing to put back. */
    if (!file_still_named(backup.fd, backup.path)) {
        fail(backup_gone_sentence(file, backup.path));
        if (!earlier)
            file_backup_forget(fd);
        worker_side_file_discard(&backup, error);
        close(fd);
        return;
    }
    g_autofree char *backup_path = g_strdup(backup.path);
    if ((err = steps->copy(temp->fd, fd)) == 0) {
        worker_side_file_discard(&backup, warning);
    } else if (steps->copy(backup.fd, fd) == 0) {
        fail(file_errno_sentence(file, err));
        worker_side_file_discard(&backup, error);
    } else {
        /* Neither content could go back into the file: both side files
         * stay, and so does the record. */
        fail(g_strdup_printf(_("unable to replace the original file: its former content is in "
                               "%s and the new content in %s"),
                             backup.path, temp->path));
        close(backup.fd);
        g_free(backup.path);
        close(temp->fd);
        temp->fd = -1;
        g_clear_pointer(&temp->path, g_free);
    }
    if (!earlier && !file_present(backup_path))
        file_backup_forget(fd);
    close(fd);
}

bool worker_put_back_backup(const char *file, char **why)
{
    g_autofree char *backup = file_backup_recorded(file);
    if (!backup)
        return false;
    if (int err = file_may_write(file)) {
        *why = worker_not_writable_sentence(file, err);
        return true;
    }
    int fd = open(file, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        *why = file_errno_sentence(file, errno);
        return true;
    }
    /* Held with a shared lock while it is read: no instance removes it
     * meanwhile. */
    int from = open(backup, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (from < 0 || flock(from, LOCK_SH | LOCK_NB) != 0) {
        g_autofree char *base = g_path_get_basename(file);
        g_autofree char *name = g_filename_display_name(base);
        *why = g_strdup_printf(_("%s was not put back: its former content in %s could not be "
                                 "read (%s)"),
                               name, backup, g_strerror(errno));
    } else if (int err = steps->copy(from, fd)) {
        *why = file_errno_sentence(file, err);
    } else {
        /* The file holds its former content on the disk: the backup is a
         * copy of it no longer needed, removed unless a document holds it
         * open. */
        file_backup_forget(fd);
        close(from);
        from = -1;
        file_remove_side(backup);
    }
    if (from >= 0)
        close(from);
    close(fd);
    return true;
}

void worker_rewrite_abandon(WorkerRewrite *rw, fz_document *doc, WorkerResult *result)
{
    worker_side_file_discard(&rw->temp, &result->error);
    if (doc)
        worker_reopen(rw->doc_id, rw->path, doc);
    rewrite_free(rw);
}

void worker_rewrite_commit(WorkerRewrite *rw, fz_document *doc, pdf_document *pdf,
                           WorkerResult *result)
{
    fz_context *ctx = worker_ctx();
    const WorkerDoc *entry = worker_doc_entry(rw->doc_id);
    const FileStamp opened = entry ? entry->stamp : FileStamp{};
    bool repaired_on_open = entry && entry->repaired;
    auto give_up = [&](char *message) {
        fail(result, message);
        worker_rewrite_abandon(rw, doc, result);
    };
    bool repaired_now = engine_call_or(ctx, 1, [&] { return pdf_was_repaired(ctx, pdf); }) != 0;
    if (repaired_now && !repaired_on_open)
        return give_up(worker_damaged_sentence(rw->file));
    struct stat st;
    bool have_file = stat(rw->file, &st) == 0;
    bool in_place = have_file &&
                    (st.st_nlink > 1 || !worker_side_file_beside(&rw->temp, rw->file) ||
                     !worker_copy_takes_metadata(rw->temp.fd, rw->file, st));
    /* Checked again at the last moment: a file changed while the copy was
     * written is never replaced by the document as it was before. */
    if (!have_file || file_stamp_compare(rw->file, opened) != FileChange::none)
        return give_up(worker_changed_while_saving(rw->file));
    if (!in_place) {
        if (int err = worker_side_file_commit(&rw->temp, rw->file)) {
            if (rw->temp.path)
                return give_up(file_errno_sentence(rw->file, err));
            /* Done, but the rename may not outlast a power cut. */
            g_free(result->warning);
            result->warning = worker_unsynced_sentence(rw->file, err);
        }
        worker_side_file_discard(&rw->temp, &result->error);
        worker_reopen(rw->doc_id, rw->path, doc);
        rewrite_free(rw);
        return;
    }
    /* The engine must no longer read the file while its content changes. */
    worker_doc_remove(rw->doc_id);
    fz_drop_document(ctx, doc);
    worker_copy_into_file(rw->file, &rw->temp, opened, &result->error, &result->warning);
    if (result->error)
        result->offer_save_as = 1;
    worker_side_file_discard(&rw->temp, result->error ? &result->error : &result->warning);
    /* The file took the new content: side files left are named, the save is
     * done. */
    if (result->warning && !result->error) {
        g_autofree char *left = result->warning;
        result->warning = worker_saved_but(rw->file, left);
    }
    worker_handle_open(rw->doc_id, rw->path, nullptr, 1, nullptr);
    rewrite_free(rw);
}

void worker_rewrite_in_full(int32_t doc_id, const char *path, fz_document *doc,
                            pdf_document *pdf, WorkerResult *result)
{
    WorkerRewrite rw;
    if (!worker_rewrite_begin(doc_id, path, &rw, result)) {
        worker_reopen(doc_id, path, doc);
        return;
    }
    /* The engine's defaults are a full write that keeps the encryption. */
    if (char *failure = worker_rewrite_write(&rw, pdf, &pdf_default_write_options)) {
        fail(result, failure);
        worker_rewrite_abandon(&rw, doc, result);
        return;
    }
    worker_rewrite_commit(&rw, doc, pdf, result);
}
