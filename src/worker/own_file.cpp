/* Writing a document's own file: checked first against the file it was read
 * from, appended to so that a failure takes the append back, and replaced by
 * a finished copy that takes over the file's metadata. */
#include <errno.h>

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

bool worker_own_file_readable(int32_t doc_id, WorkerResult *result)
{
    const WorkerDoc *entry = worker_doc_entry(doc_id);
    if (!entry)
        return true;
    FileChange change = file_stamp_compare(entry->path, entry->stamp);
    return change != FileChange::rewritten || refuse(entry->path, change, result);
}

void worker_own_file_restamp(int32_t doc_id)
{
    const WorkerDoc *entry = worker_doc_entry(doc_id);
    if (entry)
        worker_doc_set_stamp(doc_id, file_stamp_read(entry->path));
}

char *worker_write_failure(const char *path, const char *message)
{
    return file_fault_sentence(path, file_fault_of_message(message), message);
}

char *worker_save_incremental(fz_context *ctx, pdf_document *pdf, const char *path)
{
    g_autofree char *target = file_write_target(path);
    struct stat st;
    if (stat(target, &st) != 0)
        return file_fault_sentence(target, file_fault_of_errno(errno), nullptr);

    /* The engine writes from the end of the file as it read it; whatever an
     * earlier update of this session put after that is kept to be put back. */
    int64_t size = (int64_t)st.st_size;
    int64_t from = pdf->file_size < size ? pdf->file_size : size;
    size_t tail_len = 0;
    g_autofree char *tail = file_read_range(target, from, size, &tail_len);
    if (from < size && !tail)
        return file_fault_sentence(target, FileFault::other, nullptr);

    g_autofree char *failure = engine_call_failure(ctx, [&] {
        pdf_write_options opts = pdf_default_write_options;
        opts.do_incremental = 1;
        worker_file_steps().write(ctx, pdf, target, &opts);
    });
    if (!failure) {
        int err = file_sync(target);
        if (!err)
            return nullptr;
        failure = g_strdup(g_strerror(err));
    }
    /* An engine that refuses to append to a repaired file wrote nothing. */
    if (strstr(failure, "repaired"))
        return g_steal_pointer(&failure);

    char *sentence = worker_write_failure(target, failure);
    if (file_restore_end(target, from, tail, tail_len, size) != 0) {
        g_autofree char *first = sentence;
        sentence = g_strdup_printf(_("%s; the end of the file could not be restored"), first);
    }
    return sentence;
}

char *worker_commit_copy(const char *temp, const char *target)
{
    int err = file_sync(temp);
    struct stat st;
    if (!err && stat(target, &st) == 0)
        err = file_take_metadata(temp, &st);
    else if (!err && chmod(temp, file_new_file_mode()) != 0)
        err = errno;
    if (!err && worker_file_steps().rename(temp, target) != 0)
        err = errno;
    return err ? file_errno_sentence(target, err) : nullptr;
}
