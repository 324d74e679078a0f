/* SEARCH, SELECT, TEXT_RECTS and COPY. */
#include "worker/worker_private.h"

void worker_handle_search(int32_t doc_id, const char *text, int32_t search_id,
                          int32_t case_sensitive, int32_t use_regex, int32_t whole_word)
{
    (void)doc_id, (void)text, (void)search_id, (void)case_sensitive, (void)use_regex,
        (void)whole_word;
}

void worker_handle_select(int32_t doc_id, int32_t page, double x0, double y0, double x1,
                          double y1, int32_t serial, int32_t snap)
{
    (void)x0, (void)y0, (void)x1, (void)y1, (void)snap;
    WorkerRequest r = {};
    r.kind = SELECT, r.doc_id = doc_id, r.page = page, r.select_serial = serial;
    worker_post_not_open(&r);
}

void worker_handle_text_rects(int32_t doc_id, int32_t page)
{
    WorkerRequest r = {};
    r.kind = TEXT_RECTS, r.doc_id = doc_id, r.page = page;
    worker_post_not_open(&r);
}

void worker_handle_copy(int32_t doc_id, int32_t page, double x0, double y0, double x1, double y1)
{
    (void)x0, (void)y0, (void)x1, (void)y1;
    WorkerRequest r = {};
    r.kind = COPY, r.doc_id = doc_id, r.page = page;
    worker_post_not_open(&r);
}
