/* RENDER, IMAGE_RECTS and EXTRACT_IMAGE. */
#include "worker/worker_private.h"

void worker_handle_render(int32_t doc_id, int32_t page, float zoom, int32_t rotation,
                          int32_t generation, const int32_t *hidden_objnums, int32_t hidden_count)
{
    (void)zoom, (void)rotation, (void)hidden_objnums, (void)hidden_count;
    WorkerRequest r = {};
    r.kind = RENDER, r.doc_id = doc_id, r.page = page, r.generation = generation;
    worker_post_not_open(&r);
}

void worker_handle_image_rects(int32_t doc_id, int32_t page)
{
    WorkerRequest r = {};
    r.kind = IMAGE_RECTS, r.doc_id = doc_id, r.page = page;
    worker_post_not_open(&r);
}

void worker_handle_extract_image(int32_t doc_id, int32_t page, int32_t image_index,
                                 int32_t to_clipboard)
{
    WorkerRequest r = {};
    r.kind = EXTRACT_IMAGE, r.doc_id = doc_id, r.page = page, r.image_index = image_index;
    r.to_clipboard = to_clipboard;
    worker_post_not_open(&r);
}
