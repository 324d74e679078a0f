/*
 * Builds the worker's messages by hand, so that canvas and shell tests can run without a worker.
 * Each function returns a newly made result or request filled from its arguments, and PrintTo
 * gives test failures a readable form of a Queued.
 */
#include "fixtures_view.h"

#include <string.h>

#include "common/pixel_buffer.h"

WorkerResult *fixture_open_result(int32_t doc_id, int32_t pages, DocKind kind, double width,
                                  double height)
{
    WorkerResult *r = worker_result_new(WORKER_RESULT_OPEN, doc_id);
    r->doc_kind = kind;
    r->page_count = pages;
    // One width and one height per page, since page sizes are stored page by page even when all
    // are equal.
    r->widths = g_new0(double, pages);
    r->heights = g_new0(double, pages);
    for (int32_t p = 0; p < pages; p++) {
        r->widths[p] = width;
        r->heights[p] = height;
    }
    return r;
}

WorkerResult *fixture_render_result(int32_t doc_id, int32_t page, int32_t generation,
                                    int32_t width, int32_t height)
{
    WorkerResult *r = worker_result_new(WORKER_RESULT_RENDER, doc_id);
    r->page = page;
    r->generation = generation;
    r->width = width;
    r->height = height;
    r->stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    // The size is computed as size_t, so a large bitmap does not overflow 32 bits; 100 x 50 pixels
    // take a stride of 400 and 20000 bytes.
    r->pixels = pixel_buffer_new((size_t)r->stride * height);
    if (r->pixels) /* a spare buffer holds what it held */
        memset(r->pixels, 0, (size_t)r->stride * height);
    return r;
}

void PrintTo(const Queued &q, std::ostream *os)
{
    *os << worker_request_kind_name(q.kind) << "(" << q.doc << "," << q.page << "," << q.gen << ")";
}

WorkerRequest *fixture_request(const Queued &q)
{
    WorkerRequest *r = worker_request_new(q.kind, q.doc);
    r->page = q.page;
    r->generation = q.gen;
    return r;
}
