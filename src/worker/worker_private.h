/* What the worker's handlers share. Worker thread only. */
#pragma once

#include <mupdf/fitz.h>

#include "worker/worker.h"

/* The engine context of the worker thread (null when it could not be made). */
fz_context *worker_ctx(void);

/* The open document of an id, or null. Every handler starts with it. */
fz_document *worker_doc_lookup(int32_t doc_id);
/* Enters an opened document under its id; a document already there is dropped. */
void worker_doc_insert(int32_t doc_id, fz_document *doc);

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

/* OPEN: opens path under the id and posts its progress and its answer;
 * reopened marks a document opened again after it was written. */
void worker_handle_open(int32_t doc_id, const char *path, const char *password, int32_t reopened,
                        const char *dest);
/* CLOSE: drops the document of the id and forgets its folder. */
void worker_handle_close(int32_t doc_id);

/* Test seam: the version text given to the engine when its context is made. */
void worker_set_engine_version(const char *version);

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
