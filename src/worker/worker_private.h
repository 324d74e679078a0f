/* What the worker's handlers share. Worker thread only. */
#pragma once

#include <glib.h>
#include <mupdf/fitz.h>

#include "common/file_identity.h"
#include "common/file_write.h"
#include "worker/worker.h"

/* The engine context of the worker thread (null when it could not be made). */
fz_context *worker_ctx(void);

/* What the worker keeps of an open document. */
struct WorkerDoc {
    fz_document *doc;
    char *path;         /* the path it was opened from */
    int32_t restricted; /* permissions not all granted, opened without owner rights */
    FileStamp stamp;    /* the file as it was when the document was read from it */
};

/* The table entry of an id, or null; valid until the id leaves the table. */
const WorkerDoc *worker_doc_entry(int32_t doc_id);
/* The open document of an id, or null. Every handler starts with it. */
fz_document *worker_doc_lookup(int32_t doc_id);
/* Enters an opened document under its id with the path it was opened from,
 * whether it is restricted and the stamp of its file taken before it was
 * read; a document already there is dropped. */
void worker_doc_insert(int32_t doc_id, fz_document *doc, const char *path, int32_t restricted,
                       const FileStamp &stamp);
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
 * repaired file was written anew). */
void worker_handle_save_source(const WorkerRequest *request, fz_document *doc);

/* OPEN: opens path under the id and posts its progress and its answer;
 * reopened marks a document opened again after it was written. */
void worker_handle_open(int32_t doc_id, const char *path, const char *password, int32_t reopened,
                        const char *dest);
/* CLOSE: drops the document of the id and forgets its folder. */
void worker_handle_close(int32_t doc_id);

/* Test seam: the version text given to the engine when its context is made. */
void worker_set_engine_version(const char *version);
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

/* The side files of a document's file during a replacement, named by
 * appending a suffix to the full path (owned). */
char *worker_replace_temp_path(const char *path);
char *worker_replace_backup_path(const char *path);
/* Deletes a side file that holds nothing needed any more; when it stays, the
 * error (*error, or result's; replaced by an owned string) names it. */
void worker_discard_side_file(const char *path, char **error);
void worker_remove_side_file(const char *path, WorkerResult *result);

/* The file steps of replacements and protected copies. write saves a PDF
 * with the options and raises like the engine's save; rename and unlink
 * answer as g_rename and g_unlink do (0 on success). */
struct WorkerFileSteps {
    void (*write)(fz_context *ctx, pdf_document *doc, const char *path,
                  const pdf_write_options *opts);
    int (*rename)(const char *from, const char *to);
    int (*unlink)(const char *path);
};
/* The steps in use. */
const WorkerFileSteps &worker_file_steps(void);
/* Test seam: the steps to use from now on; null restores the real ones. Set
 * before the worker starts. */
void worker_set_file_steps(const WorkerFileSteps *steps);

/* Puts the temporary copy "<path>.zuzodezur-tmp" in the place of the file at
 * path and opens the document again under its id. With copy_written 0 it
 * first writes that copy from pdf (the same document as doc, not a reference
 * of its own). Failures go into result (error, offer_save_as); the reopen
 * posts its OPEN result at once, so the caller posts result after it. doc is
 * dropped in every outcome but a failed write of the copy, where it stays
 * open in the table; the caller uses neither reference afterwards. */
void worker_replace_via_temp(int32_t doc_id, const char *path, fz_document *doc,
                             pdf_document *pdf, WorkerResult *result, int32_t copy_written);
/* worker_replace_via_temp with copy_written 0. */
void worker_rewrite_via_temp(int32_t doc_id, const char *path, fz_document *doc,
                             pdf_document *pdf, WorkerResult *result);
/* Drops doc, takes its id out of the table and opens path again under the
 * id, without a password; used after the file was changed in place. */
void worker_reopen(int32_t doc_id, const char *path, fz_document *doc);

/* Whether an opened document is restricted: a PDF whose permissions are not
 * all granted, opened with rights (the engine's authentication bits) that do
 * not include the owner's. */
int32_t worker_doc_restricted(fz_context *ctx, fz_document *doc, int rights);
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
 * (the same inode, size and modification time). When it is not, or it is
 * gone, the error of result says so and offers Save As: nothing may be
 * written to it. A closed id passes. */
bool worker_own_file_unchanged(int32_t doc_id, WorkerResult *result);
/* Whether the document can still be read from its file for a copy: the
 * engine keeps the file it read open, so a file moved, replaced or deleted
 * since is still there for it, but one written over in place is not. When it
 * is not, the error of result says so as above. */
bool worker_own_file_readable(int32_t doc_id, WorkerResult *result);
/* Records the document's file as it is now, after a write in place that did
 * not read the document again. */
void worker_own_file_restamp(int32_t doc_id);
/* Appends pdf's changes to its own file at path (through a symbolic link to
 * the file it names) as an incremental update, then syncs it. On failure the
 * file is put back byte for byte as it was and the answer says why, naming
 * the file and its folder (owned); the engine's own refusal of a repaired
 * file comes back as its message. Null on success. */
char *worker_save_incremental(fz_context *ctx, pdf_document *pdf, const char *path);
/* The translated clause of a failed write of path, from the engine's or the
 * system's message (owned). */
char *worker_write_failure(const char *path, const char *message);
/* Moves a finished copy into the place of target: synced, then given the
 * permission bits, owner and group of the file it replaces (or the umask's
 * bits when there is none), then renamed over it. Null, or why it failed
 * (owned, naming target); the copy is then left to the caller. */
char *worker_commit_copy(const char *temp, const char *target);
/* Writes a new file at path (at the file a symbolic link there names) through
 * a copy beside it: write(temp, target) writes the copy and answers why it
 * failed (owned, naming target) or null; the finished copy is committed over
 * target, so that a failure leaves a file already there as it was, and a
 * copy that failed is removed (named in the answer when it stays). Null, or
 * why it failed (owned). */
template <typename Write> char *worker_write_beside(const char *path, Write write)
{
    g_autofree char *target = file_write_target(path);
    g_autofree char *temp = worker_replace_temp_path(target);
    char *why = write((const char *)temp, (const char *)target);
    if (!why)
        why = worker_commit_copy(temp, target);
    if (why)
        worker_discard_side_file(temp, &why);
    return why;
}
