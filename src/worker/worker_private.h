/* What the worker's handlers share. Engine threads (the worker's lanes)
 * only. */
#pragma once

#include <glib.h>
#include <mupdf/fitz.h>
#include <unistd.h>

#include "common/file_backups.h"
#include "common/file_identity.h"
#include "common/file_write.h"
#include "worker/worker.h"

/* The engine threads: each serves one document at a time with its own
 * engine context (clones of one, sharing the engine's store and locks), so
 * that a page stuck in one engine call holds up its own document only. */
constexpr int WORKER_LANES = 2;

/* The engine context of this engine thread (null when it could not be made). */
fz_context *worker_ctx(void);

/* What the worker keeps of an open document. */
struct WorkerDoc {
    fz_document *doc;
    char *path;         /* the path it was opened from */
    int32_t restricted; /* permissions not all granted, opened without owner rights */
    FileStamp stamp;    /* the file as it was when the document was read from it */
    bool repaired;      /* the engine repaired the file's structure while opening it */
    int registered;     /* its hold among the documents open in every instance, or -1 */
};

/* Whether the queue holds a request that match (a callable taking a
 * const WorkerRequest *) answers true for. The queue is taken apart and put
 * back in its order; the caller holds the queue's lock. */
template <typename Match>
bool worker_queue_holds_unlocked(GAsyncQueue *queue, Match match)
{
    bool found = false;
    g_autoptr(GPtrArray) taken = g_ptr_array_new();
    while (auto *r = (WorkerRequest *)g_async_queue_try_pop_unlocked(queue)) {
        g_ptr_array_add(taken, r);
        found = found || match((const WorkerRequest *)r);
    }
    for (guint i = 0; i < taken->len; i++)
        g_async_queue_push_unlocked(queue, g_ptr_array_index(taken, i));
    return found;
}

/* The same under the queue's lock. */
template <typename Match>
bool worker_queue_holds(GAsyncQueue *queue, Match match)
{
    g_async_queue_lock(queue);
    bool found = worker_queue_holds_unlocked(queue, match);
    g_async_queue_unlock(queue);
    return found;
}

/* ---- engine passes over a page ---- */

/* The worker serves the request kinds that read a page (RENDER, SEARCH,
 * SELECT, TEXT_RECTS, COPY, IMAGE_RECTS, EXTRACT_IMAGE, EXTRACT_EXIF) as
 * passes: each runs the engine with the cookie of worker_cookie, which the
 * user interface's stops (worker.h) and the time slice abort. */

/* With the worker's queue: forgets the stops of an earlier worker and starts
 * the thread that watches the time slice. */
void worker_passes_start(GAsyncQueue *queue);
/* Ends the watch thread. */
void worker_passes_stop(void);
/* Makes this thread lane number index (from 0): its passes are its own. */
void worker_pass_lane_enter(int index);
/* After a CLOSE: the document's passes are no longer stopped, its wish is
 * forgotten. */
void worker_passes_closed(int32_t doc_id);

enum class WorkerPassStart {
    not_a_pass, /* a kind that reads no page: served as it is */
    started,    /* the pass is in progress: worker_pass_end after its handler */
    refused,    /* no longer wanted: answered as stopped, without the engine */
};
enum class WorkerPassEnd {
    finished,
    cancelled, /* stopped; its answer went out marked cancelled */
    yielded,   /* stopped for another document's requests; unanswered, to be queued again */
};
WorkerPassStart worker_pass_begin(const WorkerRequest *request);
WorkerPassEnd worker_pass_end(void);
/* Sets where a search that gave way goes on: after the last page whose
 * answers went out, with the hits they had. */
void worker_pass_resume_point(WorkerRequest *request);
/* The cookie of the pass in progress, or null outside one. */
fz_cookie *worker_cookie(void);
/* Whether the pass in progress was stopped. The engine's interpreter stops
 * quietly at the abort, so a handler checks this after each run before it
 * takes what the run made. */
bool worker_pass_stopped(void);
/* Raises FZ_ERROR_ABORT when the pass in progress was stopped. */
void worker_throw_if_stopped(fz_context *ctx);
/* Whether a result may go out: not that of a pass that gave way; that of a
 * cancelled pass is marked cancelled, without an error. A search's answers
 * that go out mark how far it came. */
bool worker_pass_answer(WorkerResult *result);

/* The table entry of an id, or null; valid until the id leaves the table. */
const WorkerDoc *worker_doc_entry(int32_t doc_id);
/* The open document of an id, or null. Every handler starts with it. */
fz_document *worker_doc_lookup(int32_t doc_id);
/* Enters an opened document under its id with the path it was opened from,
 * whether it is restricted, the stamp of its file taken before it was read
 * and whether the engine repaired it while opening; a document already there
 * is dropped. */
void worker_doc_insert(int32_t doc_id, fz_document *doc, const char *path, int32_t restricted,
                       const FileStamp &stamp, bool repaired);
/* Records a new stamp of the id's file (after the program itself wrote it). */
void worker_doc_set_stamp(int32_t doc_id, const FileStamp &stamp);
/* Takes the id out of the table; its document is left to the caller to drop. */
void worker_doc_remove(int32_t doc_id);

/* Records the canonical folder of an opened path (done at every OPEN). */
void worker_doc_folder_update(int32_t doc_id, const char *path);

/* Handlers of the kinds served on an open document: doc is the request's
 * document, looked up by the loop (which answers for a document that is not
 * open). Each posts its own results. */
void worker_handle_render(const WorkerRequest *request, fz_document *doc);
void worker_handle_image_rects(const WorkerRequest *request, fz_document *doc);
void worker_handle_extract_image(const WorkerRequest *request, fz_document *doc);
void worker_handle_search(const WorkerRequest *request, fz_document *doc);
void worker_handle_select(const WorkerRequest *request, fz_document *doc);
void worker_handle_text_rects(const WorkerRequest *request, fz_document *doc);
void worker_handle_copy(const WorkerRequest *request, fz_document *doc);
void worker_handle_metadata(const WorkerRequest *request, fz_document *doc);
void worker_handle_extract_exif(const WorkerRequest *request, fz_document *doc);
void worker_handle_resolve_dest(const WorkerRequest *request, fz_document *doc);
/* VERIFY_SIGNATURES: the records of every signature of a PDF, judged offline
 * against the folder of request->trust_dir and the built-in list. */
void worker_handle_verify_signatures(const WorkerRequest *request, fz_document *doc);

/* SAVE_ANNOTATIONS and FLATTEN_ANNOTATIONS: writes the request's annotation
 * edits into its PDF and saves it; posts one SAVE result (after the OPEN of a
 * reopen). */
void worker_handle_save_annotations(const WorkerRequest *request, fz_document *doc);

/* EXTRACT_SOURCE: every object of a PDF as text, with progress on the way,
 * answered by one SOURCE result. */
void worker_handle_extract_source(const WorkerRequest *request, fz_document *doc);
/* SAVE_SOURCE: the edited objects put back and the PDF saved in place,
 * answered by one SOURCE_SAVED result (after the reopen's OPEN when a
 * repaired file was written anew); a refused or failed write in place offers
 * a copy (offer_save_as). With an output path the edited PDF is written in
 * full to that separate file instead, and the answer carries the path. */
void worker_handle_save_source(const WorkerRequest *request, fz_document *doc);

/* OPEN: opens path under the id and posts its progress and its answer;
 * reopened marks a document opened again after it was written; warning (may
 * be null) goes into the answer, and cut_back marks it as the answer of an
 * open that cut the file back. */
void worker_handle_open(int32_t doc_id, const char *path, const char *password, int32_t reopened,
                        const char *dest, const char *warning = nullptr, bool cut_back = false);
/* OPEN with cut_back: closes the document of the id when it is open, cuts
 * its file back to its length before an update that did not finish
 * (file_append_cut_back) and opens it again as reopened; the answer's warning
 * says why the file could not be cut back, and where the bytes cut away are
 * kept. */
void worker_handle_cut_back(const WorkerRequest *request);
/* CLOSE: drops the document of the id and forgets its folder. */
void worker_handle_close(int32_t doc_id);

/* Test seam: the version text given to the engine when its context is made. */
void worker_set_engine_version(const char *version);
/* Test seam: runs on a lane each time it has taken a request from the queue
 * (null: nothing), before the request is served or waits for its document's
 * lane. Set before the worker starts. */
void worker_set_taken_hook(void (*hook)(const WorkerRequest *request));
/* Test seam: serves a request kind with handler in place of its route's
 * (null restores the route's); the route's other rules still apply. Set
 * before the worker starts. */
void worker_set_kind_handler(WorkerRequestKind kind,
                             void (*handler)(const WorkerRequest *request, fz_document *doc));

/* ---- opening: links, outline and destinations ---- */

#include <mupdf/pdf.h>

/* A raw PDF Link annotation of a page, read before pairing it with the
 * engine's links. */
struct PdfLinkAnnot {
    float rect[4];           /* x0, y0, x1, y1 in the engine's page space */
    LinkActionKind action_kind;
    char *action_name;
    char *file;
    int32_t new_window;
    int32_t matched;
};

/* The kind of a PDF action type name (null or empty: LINK_NONE). */
LinkActionKind links_action_kind(const char *type_name);
/* The file name of a file specification (a string or a dictionary), or null. */
char *links_filespec_name(pdf_obj *spec);
/* The Link annotations of a PDF page in /Annots order (null, 0 for other pages). */
PdfLinkAnnot *links_pdf_link_annots(fz_page *page, int32_t *count);
void links_pdf_link_annots_free(PdfLinkAnnot *annots, int32_t count);
/* The engine's links of a page paired with its raw Link annotations. */
LinkInfo *links_load_page(fz_document *doc, fz_page *page, int32_t *count);

/* Page index of an engine location, or -1 when the engine raises. */
int32_t worker_page_from_location(fz_document *doc, fz_location loc);
/* The document's page count, or 0 when the engine raises. */
int worker_page_count(fz_context *ctx, fz_document *doc);
/* The target of an internal URI as the engine resolves it; page -1 when it
 * raises or names no page. */
fz_location worker_resolve_uri(fz_document *doc, const char *uri, float *y);
/* One metadata lookup into buf (always terminated): the engine's reported
 * size, terminator included, or -1 on an error or a missing key. */
int worker_metadata_lookup(fz_context *ctx, fz_document *doc, const char *key, char *buf,
                           int size);
/* The document's outline, at most 20,000 entries and 65 levels deep. */
OutlineItem **worker_outline_load(fz_document *doc, int32_t *count);
/* Converts a node and its following siblings at the given depth, taking one
 * from *budget per entry. */
OutlineItem **worker_outline_convert(fz_document *doc, fz_outline *node, int32_t depth,
                                     int32_t *budget, int32_t *count);
/* Fills dest_page, dest_y and dest_zoom of the result from a destination text. */
void worker_resolve_dest(fz_document *doc, const char *dest, int32_t page_count,
                         WorkerResult *result);

/* The image drawn as number index on a page (image fills only, counted from 0
 * in drawing order), as a new reference. Raises "Image not found" when the
 * page draws fewer images, and on engine errors. */
fz_image *worker_pick_image(fz_context *ctx, fz_document *doc, int page_index, int index);

/* ---- replacing a document's file, reopening, protection ---- */

/* The file steps of writes and replacements. write saves a PDF into out (the
 * open file at path, which the caller made) with the options and raises like
 * the engine; rename and unlink answer as g_rename and g_unlink do (0 on
 * success); copy puts the whole content of an open file into another in
 * place, as file_copy_fd does, and metadata gives a copy the metadata of the
 * file it is to replace, as file_take_metadata does (both 0 or errno); sync
 * puts an open file on the disk as fsync does (0, or -1 with errno), and
 * sync_folder the folder of a path as file_sync_folder does (0 or errno). */
struct WorkerFileSteps {
    void (*write)(fz_context *ctx, pdf_document *doc, fz_output *out, const char *path,
                  const pdf_write_options *opts);
    int (*rename)(const char *from, const char *to);
    int (*unlink)(const char *path);
    int (*copy)(int in, int out);
    int (*metadata)(int fd, const char *from, const struct stat *st);
    int (*sync)(int fd) = fsync;
    int (*sync_folder)(const char *path) = file_sync_folder;
};
/* The steps in use. */
const WorkerFileSteps &worker_file_steps(void);
/* Test seam: the steps to use from now on; null restores the real ones. Set
 * before the worker starts. */
void worker_set_file_steps(const WorkerFileSteps *steps);

/* Writes pdf with opts into the open file fd (at path) through the write
 * step, then syncs it; fd stays open and the caller's. Why it failed (the
 * engine's or the system's text, owned), else null. */
char *worker_write_pdf(fz_context *ctx, pdf_document *pdf, int fd, const char *path,
                       const pdf_write_options *opts);

/* A side file of the program beside a file: private, created exclusively. */
struct WorkerSideFile {
    char *path;
    int fd;
};
/* Creates a side file of kind ("tmp", "bak") beside the file at target; on
 * failure answers false with why (owned, naming target) in *error. */
bool worker_side_file_create(const char *target, const char *kind, WorkerSideFile *side,
                             char **error);
/* A side file of kind for the file at file: beside it, or, when its folder
 * takes no new file but the file is this user's own and may be written, in
 * the program's "aside" folder of the user's state folder (where the content
 * can only be copied into the file in place). On failure answers false with
 * why (owned, naming file) in *error. */
bool worker_side_file_for(const char *file, const char *kind, WorkerSideFile *side,
                          char **error);
/* Whether the side file is in the folder of the file at file. */
bool worker_side_file_beside(const WorkerSideFile *side, const char *file);
/* The sentence for a file this process may not write: err as file_may_write
 * answers it. */
char *worker_not_writable_sentence(const char *file, int err);
/* Why a write of the file at file failed with fault (detail: the system's
 * or the engine's words), its bytes going to the side file at side_path
 * (null: the file itself): the folder named is the one written into, the
 * file's own or the state folder where its side files are kept. Owned. */
char *worker_side_fault_sentence(const char *side_path, const char *file, FileFault fault,
                                 const char *detail);
/* Renames a finished side file to target (through the rename step) and syncs
 * the folder; once renamed, the side file is no longer one to remove (its
 * path is cleared), also when the folder's sync then fails. 0 or errno. */
int worker_side_file_commit(WorkerSideFile *side, const char *target);
/* Closes a side file and removes it when it holds nothing needed any more;
 * when it stays, the error (*error, replaced by an owned string) names it. */
void worker_side_file_discard(WorkerSideFile *side, char **error);

/* One replacement of an open document's own file by a complete new content,
 * written into a side file beside the file (the file a symbolic link names)
 * and then put in its place: renamed over it, or copied into it once a
 * complete backup of the former content is on the disk, for a file with
 * other hard links and for one whose owner, group or attributes the copy
 * cannot take. Either way the document is then opened again under its id. */
struct WorkerRewrite {
    int32_t doc_id;
    char *path;          /* the path the document is opened by */
    char *file;          /* the file that takes the new content */
    WorkerSideFile temp; /* the new content */
};
/* Checks that the document's file may be replaced (still the file that was
 * read, writable) and makes the side file. False with result's error set
 * (offering a copy) when it may not or cannot. */
bool worker_rewrite_begin(int32_t doc_id, const char *path, WorkerRewrite *rw,
                          WorkerResult *result);
/* Writes pdf with opts into the side file; why it failed (owned, naming the
 * document's file), else null. */
char *worker_rewrite_write(WorkerRewrite *rw, pdf_document *pdf, const pdf_write_options *opts);
/* Puts the finished side file in the place of the document's file and opens
 * the document again (a folder that could not be synced afterwards is told
 * in result's warning). Refused, the side file removed and the document read
 * again from its untouched file, when the engine had to repair the document
 * while writing it (a document it had not repaired on opening: parts of it
 * could not be read, and the new content would lack them), or when the file
 * changed on disk while it was being written. Failures go into result (error,
 * offer_save_as); side files a replacement that took could not remove go
 * into its warning. The reopen posts its OPEN result at once, so the caller
 * posts result after it. doc is dropped: the caller uses neither it nor pdf
 * afterwards. */
void worker_rewrite_commit(WorkerRewrite *rw, fz_document *doc, pdf_document *pdf,
                           WorkerResult *result);
/* Gives up a replacement: removes the side file (result's error names it when
 * it stays) and, with doc given, reads the document again from its file
 * (its memory was changed by the write), dropping doc. */
void worker_rewrite_abandon(WorkerRewrite *rw, fz_document *doc, WorkerResult *result);
/* Writes pdf in full over its own file, as above, with the engine's default
 * options (which keep the encryption); a failed write reads the document
 * again from its untouched file. doc and pdf are not used afterwards. */
void worker_rewrite_in_full(int32_t doc_id, const char *path, fz_document *doc,
                            pdf_document *pdf, WorkerResult *result);
/* Whether the finished copy fd, given the metadata of the file at file it is
 * to replace (status st), now has all of it: its owner and group above all.
 * A user who may write a file without owning it (through its group or an
 * access list) cannot give a copy away, and a copy renamed over the file
 * would take the file from its owner. */
bool worker_copy_takes_metadata(int fd, const char *file, const struct stat &st);
/* Puts the content of the finished side file temp into the file at file in
 * its own inode, so that every other name of the file sees it and the file
 * keeps its owner, group and attributes. The file is opened once, never
 * through a link. Its former content is first copied into a backup beside it
 * and synced; then the file, on that very descriptor, must still be as
 * stamped in expected (a change made meanwhile through another name is never
 * written over), and a record of the backup under the file's device and
 * inode lets an open under any of its names name the backup if the copy is
 * cut short. The backup goes once the file holds the new content on the disk
 * (or the former one again), and its record with it. Why it failed goes into
 * *error, side files a copy that took left into *warning (each replaced by an
 * owned string). When neither content could go back, temp is kept (its path
 * cleared). */
void worker_copy_into_file(const char *file, WorkerSideFile *temp, const FileStamp &expected,
                           char **error, char **warning);
/* Puts the former content of the file at file back from the backup of a
 * write into it that did not finish (the backup its mark or record names)
 * into the file in place, then lets the backup go: true when a backup was
 * named, with why it could not be put back in *why (owned); false when no
 * backup is named. */
bool worker_put_back_backup(const char *file, char **why);
/* Drops doc, takes its id out of the table and opens path again under the
 * id, without a password; used after the file was changed in place. */
void worker_reopen(int32_t doc_id, const char *path, fz_document *doc);
/* The sentence of a document damaged beyond what was read on opening: the
 * engine had to repair it while writing it (owned). */
char *worker_damaged_sentence(const char *path);
/* The sentence of a save of path that took but left something to tell: what
 * (left, a clause) follows (owned). */
char *worker_saved_but(const char *path, const char *left);
/* The sentence of a file that took its new content, written or renamed into
 * place, but whose sync to the disk failed with err (owned). */
char *worker_unsynced_sentence(const char *path, int err);

/* Whether an opened document is restricted: a PDF whose permissions are not
 * all granted, opened with rights (the engine's authentication bits) that do
 * not include the owner's. */
int32_t worker_doc_restricted(fz_context *ctx, fz_document *doc, int rights);
/* Whether doc is a PDF encrypted with AES-256, whose passwords are prepared
 * (common/password_prep.h) before use. */
bool worker_doc_prepares_passwords(fz_context *ctx, fz_document *doc);
/* The engine's authentication bits of the password typed for doc, 0 when it
 * is refused. A document that prepares passwords is tried with prepared
 * (pwprep_prepare of typed; nullptr when it refused typed) and then, for
 * files of writers that do not prepare them, with typed as it is; other
 * documents take typed, which the engine converts to PDFDocEncoding. May
 * raise. */
int worker_authenticate(fz_context *ctx, fz_document *doc, const char *typed,
                        const char *prepared);
/* Sets removed and target_path of a PASSWORD result from its request, as
 * every answer to SET_PASSWORD carries them. */
void worker_password_result_fill(WorkerResult *result, const WorkerRequest *request);
/* CHECK_OWNER_PASSWORD: whether the request's password gives owner rights
 * to the document's file, tried on an instance of its own so that the open
 * document stays readable; posts one OWNER_PASSWORD result. */
void worker_handle_check_owner_password(const WorkerRequest *request, fz_document *doc);
/* SET_PASSWORD: writes a protected or unprotected copy of a PDF to the
 * request's target_path and posts one PASSWORD result. */
void worker_handle_set_password(const WorkerRequest *request, fz_document *doc);

/* ---- writing a document's own file ---- */

/* Whether the file at the document's path is still the one it was read from
 * (the same inode, size, modification and status change time). When it is
 * not, or it is gone, the error of result says so and offers a copy: nothing
 * may be written to it nor read from it by its path. A closed id passes. */
bool worker_own_file_unchanged(int32_t doc_id, WorkerResult *result);
/* worker_own_file_unchanged, and this process may write the file: a
 * read-only file is refused the same way. */
bool worker_own_file_writable(int32_t doc_id, WorkerResult *result);
/* Whether the document can still be read from its file for a copy: the
 * engine keeps the file it read open, so a file moved, replaced or deleted
 * since is still there for it, but one written over in place is not. When it
 * is not, the error of result says so as above. */
bool worker_own_file_readable(int32_t doc_id, WorkerResult *result);
/* The sentence for a document's file that changed while it was being
 * written (owned). */
char *worker_changed_while_saving(const char *path);
/* Appends pdf's changes to its own file at path (through a symbolic link to
 * the file it names) as an incremental update, then syncs it. The file is
 * opened first and must still be the one the document was read from (else
 * nothing is written). On failure the file is put back byte for byte as it
 * was when bytes were written, its new stamp recorded, and the answer says
 * why, naming the file and its folder (owned); *repaired tells whether the
 * engine has repaired the document (which it does not append to). Null on
 * success; the caller then reads the document again from the file, so that
 * the engine's picture of the file is the file. */
char *worker_save_incremental(fz_context *ctx, pdf_document *pdf, int32_t doc_id,
                              const char *path, bool *repaired);
/* The translated clause of a failed write of path, from the engine's or the
 * system's message (owned); written: the side file the bytes went to, when
 * not path itself. */
char *worker_write_failure(const char *path, const char *message,
                           const char *written = nullptr);
/* Moves a finished copy (the side file temp) into the place of target:
 * refused when target is a file this process may not write; else given the
 * permission bits, owner, group and extended attributes of the file it
 * replaces (or, for a new file, the umask's bits within those of source, the
 * document it was made from, and its owner's write bit: a copy is made to be
 * changed), renamed over it, the folder synced. A target the copy cannot
 * give its owner and group, or that has other names, takes the copy in its
 * own inode instead (worker_copy_into_file). Null, or why it failed (owned,
 * naming target; also when target took the copy but the folder's sync
 * failed, or a backup stayed); a copy not renamed is left to the caller. */
char *worker_commit_copy(WorkerSideFile *temp, const char *target, const char *source);
/* Writes a new file at path (at the file a symbolic link there names) made
 * from the document whose file is source, through a copy beside it:
 * write(fd, temp, target) writes the side file and answers why it failed
 * (owned, naming target) or null; the finished copy is committed over
 * target, so that a failure leaves a file already there as it was, and a
 * copy that failed is removed (named in the answer when it stays). Null, or
 * why it failed (owned). */
template <typename Write>
char *worker_write_beside(const char *path, const char *source, Write write)
{
    g_autofree char *target = file_write_target(path);
    WorkerSideFile temp = {};
    char *why = nullptr;
    if (!worker_side_file_create(target, "tmp", &temp, &why))
        return why;
    /* A copy cut short is named at the next open of its source too, until
     * it is gone. */
    const FileStamp from = source ? file_copy_record(source, temp.path) : FileStamp{};
    g_autofree char *temp_path = g_strdup(temp.path);
    why = write(temp.fd, (const char *)temp.path, (const char *)target);
    if (!why)
        why = worker_commit_copy(&temp, target, source);
    worker_side_file_discard(&temp, &why);
    if (!g_file_test(temp_path, G_FILE_TEST_EXISTS))
        file_copy_forget(from);
    return why;
}
/* Writes the document in full, with the default options, to a new file at
 * path through worker_write_beside (source: the document's own file). Null,
 * or why it failed (owned). */
char *worker_save_copy(fz_context *ctx, pdf_document *pdf, const char *path, const char *source);
