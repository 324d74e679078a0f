/* Putting a complete new PDF in the place of an open document's file: the new
 * content is written beside the file, the file is moved aside as a backup,
 * the copy takes its metadata and its name, and the document is opened again
 * under its id. A file with other hard links keeps its inode: the new content
 * is copied into it once a backup copy of the old one exists. No outcome
 * deletes the last copy of either the former or the new content. */
#include <errno.h>
#include <glib/gstdio.h>

#include "common/file_write.h"
#include "common/text.h"
#include "worker/engine_call.h"
#include "worker/worker_private.h"

namespace {

/* A full write starts its file private; an incremental one appends to the
 * file that is there. */
void write_document(fz_context *ctx, pdf_document *pdf, const char *path,
                    const pdf_write_options *opts)
{
    if (!opts->do_incremental) {
        if (int err = file_start_private(path))
            fz_throw(ctx, FZ_ERROR_SYSTEM, "cannot create file '%s': %s", path, g_strerror(err));
    }
    pdf_save_document(ctx, pdf, path, opts);
}

constexpr WorkerFileSteps real_steps = {write_document, g_rename, g_unlink};

const WorkerFileSteps *steps = &real_steps;

bool path_exists(const char *path)
{
    GStatBuf st;
    return g_lstat(path, &st) == 0;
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

void worker_discard_side_file(const char *path, char **error)
{
    if (steps->unlink(path) == 0 || !path_exists(path))
        return;
    g_autofree char *message = *error;
    *error = message ? g_strdup_printf(_("%s; the file %s could not be removed"), message, path)
                     : g_strdup_printf(_("the file %s could not be removed"), path);
}

void worker_remove_side_file(const char *path, WorkerResult *result)
{
    worker_discard_side_file(path, &result->error);
}

char *worker_replace_temp_path(const char *path)
{
    g_autofree char *target = file_write_target(path);
    return g_strdup_printf("%s.zuzodezur-tmp", target);
}

char *worker_replace_backup_path(const char *path)
{
    g_autofree char *target = file_write_target(path);
    return g_strdup_printf("%s.zuzodezur-bak", target);
}

void worker_reopen(int32_t doc_id, const char *path, fz_document *doc)
{
    /* The table's entry may own path: keep a copy across its removal. */
    g_autofree char *reopen_path = g_strdup(path);
    worker_doc_remove(doc_id);
    fz_drop_document(worker_ctx(), doc);
    worker_handle_open(doc_id, reopen_path, nullptr, 1, nullptr);
}

namespace {

/* The copy's content goes into the file's own inode, so every other name of
 * the file sees it. The former content is first copied aside, to be put back
 * if the file cannot take the new one. */
void copy_into_linked_file(int32_t doc_id, const char *path, const char *file, const char *temp,
                           const char *backup, WorkerResult *result)
{
    int err = path_exists(backup) ? EEXIST : file_copy_content(file, backup);
    if (err) {
        fail(result, file_errno_sentence(file, err));
        if (err != EEXIST)
            worker_remove_side_file(backup, result);
        worker_remove_side_file(temp, result);
    } else if ((err = file_copy_content(temp, file)) == 0) {
        worker_remove_side_file(temp, result);
        worker_remove_side_file(backup, result);
    } else if (file_copy_content(backup, file) == 0) {
        fail(result, file_errno_sentence(file, err));
        worker_remove_side_file(temp, result);
        worker_remove_side_file(backup, result);
    } else {
        fail(result, g_strdup_printf(_("unable to replace the original file: its former content "
                                       "is in %s and the new content in %s"),
                                     backup, temp));
    }
    worker_handle_open(doc_id, path, nullptr, 1, nullptr);
}

} // namespace

void worker_replace_via_temp(int32_t doc_id, const char *path, fz_document *doc,
                             pdf_document *pdf, WorkerResult *result, int32_t copy_written)
{
    fz_context *ctx = worker_ctx();
    /* The document is opened again by the path it had; the files named in
     * the steps are those a symbolic link leads to. */
    g_autofree char *reopen_path = g_strdup(path);
    g_autofree char *file = file_write_target(path);
    g_autofree char *temp = worker_replace_temp_path(file);
    g_autofree char *backup = worker_replace_backup_path(file);

    if (!copy_written) {
        /* The engine's defaults are a full write that keeps the encryption. */
        const char *to = temp;
        g_autofree char *failure = engine_call_failure(ctx, [ctx, pdf, to] {
            steps->write(ctx, pdf, to, &pdf_default_write_options);
        });
        if (failure) {
            /* The document stays open on its untouched file; a partial copy
             * is of no use. */
            fail(result, worker_write_failure(file, failure));
            worker_remove_side_file(temp, result);
            return;
        }
    }

    /* The copy is complete on the disk and dressed as the file it replaces
     * before anything is moved. */
    struct stat st;
    bool have_file = stat(file, &st) == 0;
    int err = file_sync(temp);
    if (!err && have_file)
        err = file_take_metadata(temp, &st);
    if (err) {
        fail(result, file_errno_sentence(file, err));
        worker_remove_side_file(temp, result);
        return;
    }

    /* From here the engine must no longer hold the file. */
    worker_doc_remove(doc_id);
    fz_drop_document(ctx, doc);

    if (have_file && st.st_nlink > 1) {
        copy_into_linked_file(doc_id, reopen_path, file, temp, backup, result);
        return;
    }

    /* A backup left by an earlier failure may be the only former content:
     * never move anything over it. */
    if (path_exists(backup)) {
        fail(result, g_strdup_printf(_("unable to replace the original file: %s is in the way"),
                                     backup));
    } else if (steps->rename(file, backup) != 0) {
        err = errno;
        fail(result, file_errno_sentence(file, err));
    } else if (steps->rename(temp, file) == 0) {
        worker_handle_open(doc_id, reopen_path, nullptr, 1, nullptr);
        if (steps->unlink(backup) != 0 && path_exists(backup)) {
            g_free(result->error);
            result->error = g_strdup_printf(
                _("the file was replaced, but its former content could not be removed from %s"),
                backup);
        }
        return;
    } else {
        err = errno;
        if (steps->rename(backup, file) != 0) {
            /* Neither file could take the name: keep both and say where they
             * are. */
            fail(result, g_strdup_printf(_("unable to replace the original file: its former "
                                           "content is in %s and the new content in %s"),
                                         backup, temp));
            worker_handle_open(doc_id, reopen_path, nullptr, 1, nullptr);
            return;
        }
        fail(result, file_errno_sentence(file, err));
    }

    worker_handle_open(doc_id, reopen_path, nullptr, 1, nullptr);
    /* With the file gone from its place the copy is all there is. */
    if (path_exists(file))
        worker_remove_side_file(temp, result);
    else
        fail(result, g_strdup_printf(_("unable to replace the original file: the new content is "
                                       "in %s"),
                                     temp));
}

void worker_rewrite_via_temp(int32_t doc_id, const char *path, fz_document *doc,
                             pdf_document *pdf, WorkerResult *result)
{
    worker_replace_via_temp(doc_id, path, doc, pdf, result, 0);
}
