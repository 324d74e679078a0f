/* What the worker's handlers share. Worker thread only. */
#pragma once

#include <mupdf/fitz.h>

#include "worker/worker.h"

/* The engine context of the worker thread (NULL when it could not be made). */
fz_context *worker_ctx(void);

/* The open document of an id, or NULL. Every handler starts with it. */
fz_document *worker_doc_lookup(int32_t doc_id);
/* Enters an opened document under its id; a document already there is dropped. */
void worker_doc_insert(int32_t doc_id, fz_document *doc);

/* Records the canonical folder of an opened path (done at every OPEN). */
void worker_doc_folder_update(int32_t doc_id, const char *path);

/* Posts the answer a request gets when its document is not open: the empty
 * result of its kind echoing page, serial or index, or an error for the kinds
 * that report one. SEARCH and CLOSE post nothing. */
void worker_post_not_open(const WorkerRequest *request);

/* Handlers. */
void worker_handle_open(int32_t doc_id, const char *path, const char *password, int32_t reopened,
                        const char *dest);
void worker_handle_close(int32_t doc_id);
void worker_handle_resolve_dest(int32_t doc_id, const char *dest);
void worker_handle_render(int32_t doc_id, int32_t page, float zoom, int32_t rotation,
                          int32_t generation, const int32_t *hidden_objnums, int32_t hidden_count);
void worker_handle_image_rects(int32_t doc_id, int32_t page);
void worker_handle_extract_image(int32_t doc_id, int32_t page, int32_t image_index,
                                 int32_t to_clipboard);
void worker_handle_search(int32_t doc_id, const char *text, int32_t search_id,
                          const SearchOptions *options);
void worker_handle_select(int32_t doc_id, int32_t page, double x0, double y0, double x1,
                          double y1, int32_t serial, int32_t snap);
void worker_handle_text_rects(int32_t doc_id, int32_t page);
void worker_handle_copy(int32_t doc_id, int32_t page, double x0, double y0, double x1, double y1);
void worker_handle_metadata(const WorkerRequest *request);
void worker_handle_extract_exif(const WorkerRequest *request);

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

/* The kind of a PDF action type name (NULL or empty: LINK_NONE). */
LinkActionKind links_action_kind(const char *type_name);
/* The file name of a file specification (a string or a dictionary), or NULL. */
char *links_filespec_name(pdf_obj *spec);
/* The Link annotations of a PDF page in /Annots order (NULL, 0 for other pages). */
PdfLinkAnnot *links_pdf_link_annots(fz_page *page, int32_t *count);
void links_pdf_link_annots_free(PdfLinkAnnot *annots, int32_t count);
/* The engine's links of a page paired with its raw Link annotations. */
LinkInfo *links_load_page(fz_document *doc, fz_page *page, int32_t *count);

/* Page index of an engine location, or -1 when the engine raises. */
int32_t worker_page_from_location(fz_document *doc, fz_location loc);
/* The document's outline, at most 20,000 entries and 65 levels deep. */
OutlineItem **worker_outline_load(fz_document *doc, int32_t *count);
/* Converts a node and its following siblings at the given depth, taking one
 * from *budget per entry. */
OutlineItem **worker_outline_convert(fz_document *doc, fz_outline *node, int32_t depth,
                                     int32_t *budget, int32_t *count);
/* Fills dest_page, dest_y and dest_zoom of the result from a destination text. */
void worker_resolve_dest(fz_document *doc, const char *dest, int32_t page_count,
                         WorkerResult *result);

/* The image drawn as number index on the page (image fills only, counted
 * from 0 in drawing order), as a new reference, or NULL when the page draws
 * fewer images. Raises on engine errors. */
fz_image *worker_pick_image(fz_context *ctx, fz_page *page, int index);

/* ---- signatures ---- */

/* VERIFY_SIGNATURES: the records of every signature of a PDF, judged offline
 * against the folder's anchors and the built-in list. */
void worker_handle_verify_signatures(int32_t doc_id, const char *trust_dir, int32_t online);
