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
                          int32_t case_sensitive, int32_t use_regex, int32_t whole_word);
void worker_handle_select(int32_t doc_id, int32_t page, double x0, double y0, double x1,
                          double y1, int32_t serial, int32_t snap);
void worker_handle_text_rects(int32_t doc_id, int32_t page);
void worker_handle_copy(int32_t doc_id, int32_t page, double x0, double y0, double x1, double y1);
void worker_handle_metadata(const WorkerRequest *request);
void worker_handle_extract_exif(const WorkerRequest *request);

/* Test seam: the version text given to the engine when its context is made. */
void worker_set_engine_version(const char *version);
