/* Writing a document's own file: checked first against the file it was read
 * from, appended to through a descriptor checked again just before the
 * engine writes, so that a failure takes the append back, and replaced by a
 * finished copy that takes over the file's metadata. */
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "common/file_appends.h"
#include "common/file_write.h"
#include "common/text.h"
#include "worker/engine_call.h"
#include "worker/worker_private.h"

namespace {

/* Refuses with the sentence that says how the document's file changed. */
bool refuse(const char *path, FileChange change, WorkerResult *result)
{
    g_autofree char *base = g_path_get_basename(path);
    g_autofree char *name = g_filename_display_name(base);
    g_free(result->error);
    if (change == FileChange::gone)
        result->error = file_fault_sentence(path, FileFault::gone, nullptr);
    else
        result->error = g_strdup_printf(_("%s changed on disk since it was opened; nothing was "
                                          "written"),
                                        name);
    result->offer_save_as = 1;
    return false;
}

} // namespace

bool worker_own_file_unchanged(int32_t doc_id, WorkerResult *result)
{
    const WorkerDoc *entry = worker_doc_entry(doc_id);
    if (!entry)
        return true;
    FileChange change = file_stamp_compare(entry->path, entry->stamp);
    return change == FileChange::none || refuse(entry->path, change, result);
}

bool worker_own_file_writable(int32_t doc_id, WorkerResult *result)
{
    const WorkerDoc *entry = worker_doc_entry(doc_id);
    if (!entry || !worker_own_file_unchanged(doc_id, result))
        return entry == nullptr;
    /* A file the user may not write is never written, nor replaced. */
    g_autofree char *target = file_write_target(entry->path);
    if (int err = file_may_write(target)) {
        g_free(result->error);
        result->error = worker_not_writable_sentence(target, err);
        result->offer_save_as = 1;
        return false;
    }
    return true;
}

bool worker_own_file_readable(int32_t doc_id, WorkerResult *result)
{
    const WorkerDoc *entry = worker_doc_entry(doc_id);
    if (!entry)
        return true;
    FileChange change = file_stamp_compare(entry->path, entry->stamp);
    return change != FileChange::rewritten || refuse(entry->path, change, result);
}

char *worker_changed_while_saving(const char *path)
{
    g_autofree char *base = g_path_get_basename(path);
    g_autofree char *name = g_filename_display_name(base);
    return g_strdup_printf(_("%s changed on disk while it was being saved; nothing was written"),
                           name);
}

char *worker_write_failure(const char *path, const char *message, const char *written)
{
    return worker_side_fault_sentence(written, path, file_fault_of_message(message), message);
}

char *worker_save_incremental(fz_context *ctx, pdf_document *pdf, int32_t doc_id,
                              const char *path, bool *repaired)
{
    *repaired = engine_call_or(ctx, 1, [&] { return pdf_was_repaired(ctx, pdf); }) != 0;
    g_autofree char *target = file_write_target(path);
    if (*repaired)
        return worker_damaged_sentence(target);
    int fd = open(target, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return file_errno_sentence(target, errno);

    /* The file the engine appends to must be the one it read: checked on the
     * open file, at the last moment. */
    const FileStamp before = file_stamp_of_fd(fd);
    const WorkerDoc *entry = worker_doc_entry(doc_id);
    if (entry && file_stamp_diff(before, entry->stamp) != FileChange::none) {
        close(fd);
        return worker_changed_while_saving(target);
    }

    /* The engine writes from the end of the file as it read it; whatever is
     * after that is kept to be put back. */
    int64_t size = before.size;
    int64_t from = pdf->file_size < size ? pdf->file_size : size;
    size_t tail_len = 0;
    g_autofree char *tail = file_read_range(fd, from, size, &tail_len);
    if (from < size && !tail) {
        close(fd);
        return file_fault_sentence(target, FileFault::other, nullptr);
    }

    /* Noted first, so that an append cut short by a kill or a power cut is
     * told at the next open and can be taken back; without a note the append
     * still goes ahead, as the failures it can see are taken back below. */
    file_append_note(before, fd, from);
    /* The note may be on the file itself: what the engine wrote is told by
     * the file as it is once noted. */
    const FileStamp noted = file_stamp_of_fd(fd);
    pdf_write_options opts = pdf_default_write_options;
    opts.do_incremental = 1;
    g_autofree char *failure = worker_write_pdf(ctx, pdf, fd, target, &opts);
    if (!failure) {
        file_append_forget(fd);
        close(fd);
        return nullptr;
    }
    *repaired = engine_call_or(ctx, 1, [&] { return pdf_was_repaired(ctx, pdf); }) != 0;
    char *sentence = *repaired ? worker_damaged_sentence(target)
                               : worker_write_failure(target, failure);
    /* Bytes written are taken back; a file the engine did not touch is left
     * alone. */
    if (file_stamp_diff(file_stamp_of_fd(fd), noted) != FileChange::none) {
        g_autofree char *first = sentence;
        if (file_restore_end(fd, from, tail, tail_len, size) != 0) {
            sentence = g_strdup_printf(_("%s; the file could not be put back as it was and may "
                                         "end with part of an unfinished update"),
                                       first);
        } else {
            file_append_forget(fd);
            worker_doc_set_stamp(doc_id, file_stamp_of_fd(fd));
            /* As it was, byte for byte; only the disk's confirmation may fail. */
            sentence = worker_file_steps().sync(fd) == 0
                           ? g_steal_pointer(&first)
                           : g_strdup_printf(_("%s; the file was put back as it was, but the "
                                               "disk did not confirm that it was stored (%s)"),
                                             first, g_strerror(errno));
        }
    } else {
        /* Untouched but for the note, which changed its status time. */
        file_append_forget(fd);
        worker_doc_set_stamp(doc_id, file_stamp_of_fd(fd));
    }
    close(fd);
    return sentence;
}

void worker_handle_cut_back(const WorkerRequest *request)
{
    /* The engine must no longer read the file while it is cut. */
    if (fz_document *doc = worker_doc_lookup(request->doc_id)) {
        worker_doc_remove(request->doc_id);
        fz_drop_document(worker_ctx(), doc);
    }
    g_autofree char *target = file_write_target(request->path);
    g_autofree char *base = g_path_get_basename(target);
    g_autofree char *name = g_filename_display_name(base);
    g_autofree char *kept = nullptr;
    g_autofree char *why = nullptr;
    /* The backup of a write into the file that did not finish, else an
     * update added to its end. */
    bool changed = false;
    if (worker_put_back_backup(target, &why)) {
        changed = why == nullptr;
    } else if (int err = file_append_cut_back(target, &kept)) {
        if (err == ENOENT)
            why = g_strdup_printf(_("%s was not put back: it is no longer as the interrupted "
                                    "save left it"),
                                  name);
        else if (err == EACCES || err == EROFS)
            why = worker_not_writable_sentence(target, err);
        else
            why = file_errno_sentence(target, err);
    } else {
        changed = true;
    }
    if (kept) {
        changed = true;
        /* Named in full when it is not beside the file (the user's state
         * folder). */
        g_autofree char *folder = g_path_get_dirname(target);
        g_autofree char *kept_folder = g_path_get_dirname(kept);
        g_autofree char *kept_base = g_path_get_basename(kept);
        g_autofree char *shown =
            g_filename_display_name(strcmp(folder, kept_folder) == 0 ? kept_base : kept);
        g_autofree char *told = why;
        why = told ? g_strdup_printf(_("%s; what followed its former end is kept in %s"), told,
                                     shown)
                   : g_strdup_printf(_("%s was put back; what followed its former end is kept "
                                       "in %s"),
                                     name, shown);
    }
    worker_handle_open(request->doc_id, request->path, request->password, 1, nullptr, why,
                       changed);
}

namespace {

/* Puts a finished copy into the existing file target in place: why it failed,
 * or that it took but left a side file (owned); null when it took. */
char *copy_into_target(WorkerSideFile *temp, const char *target, const struct stat &st)
{
    char *error = nullptr;
    g_autofree char *left = nullptr;
    worker_copy_into_file(target, temp, file_stamp_of(st), &error, &left);
    return error || !left ? error : worker_saved_but(target, left);
}

} // namespace

char *worker_commit_copy(WorkerSideFile *temp, const char *target, const char *source)
{
    struct stat st;
    int err = 0;
    if (stat(target, &st) == 0) {
        /* A file the user may not write is not replaced either. */
        if ((err = file_may_write(target)) != 0)
            return worker_not_writable_sentence(target, err);
        if (st.st_nlink > 1 || !worker_copy_takes_metadata(temp->fd, target, st))
            return copy_into_target(temp, target, st);
    } else {
        /* A new copy is never open to more users than its source; its owner
         * may change it, also when the source is read-only. */
        struct stat src;
        mode_t mode = file_new_file_mode();
        if (source && stat(source, &src) == 0)
            mode &= (src.st_mode | S_IWUSR) & 0777;
        err = fchmod(temp->fd, mode) == 0 ? 0 : errno;
    }
    if (!err && (err = worker_side_file_commit(temp, target)) != 0 && !temp->path)
        return worker_unsynced_sentence(target, err);
    return err ? file_errno_sentence(target, err) : nullptr;
}

char *worker_save_copy(fz_context *ctx, pdf_document *pdf, const char *path, const char *source)
{
    return worker_write_beside(path, source, [ctx, pdf](int fd, const char *temp,
                                                        const char *target) -> char * {
        g_autofree char *failure = worker_write_pdf(ctx, pdf, fd, temp,
                                                    &pdf_default_write_options);
        return failure ? worker_write_failure(target, failure) : nullptr;
    });
}
