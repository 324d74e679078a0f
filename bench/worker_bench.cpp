/* How much the document worker adds to the engine's own work.
 *
 * On the fixtures' book of 500 text pages it times OPEN, RENDER at 100 % and
 * 200 % (per page) and a whole-document SEARCH through a real worker thread and
 * queue, and the same work done by direct engine calls in one context, then
 * prints both and their ratio. Run it with scripts/bench. */
#include <glib.h>
#include <glib/gstdio.h>
#include <mupdf/fitz.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "canvas/schedule.h"
#include "common/pixel_buffer.h"
#include "fixtures.h"
#include "worker/worker.h"

namespace {

const int PAGES = 500;
const char *NEEDLE = "quartz";
const int TIMEOUT_US = 120 * G_USEC_PER_SEC;

double now_ms(void)
{
    return (double)g_get_monotonic_time() / 1000.0;
}

/* The fastest of several rounds: the one least disturbed by the rest of the
 * machine. */
double best(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

/* ---- direct engine calls ---- */

struct Engine {
    fz_context *ctx;
    fz_document *doc;
};

/* What OPEN does: count, bound and read the links of every page, the outline. */
fz_document *engine_open(fz_context *ctx, const char *path)
{
    fz_document *volatile doc = NULL;
    fz_page *volatile page = NULL;
    fz_try(ctx)
    {
        doc = fz_open_document(ctx, path);
        int n = fz_count_pages(ctx, doc);
        for (int i = 0; i < n; i++) {
            page = fz_load_page(ctx, doc, i);
            fz_bound_page(ctx, page);
            fz_drop_link(ctx, fz_load_links(ctx, page));
            fz_drop_page(ctx, page);
            page = NULL;
        }
        fz_drop_outline(ctx, fz_load_outline(ctx, doc));
    }
    fz_always(ctx) fz_drop_page(ctx, page);
    fz_catch(ctx)
    {
        fz_report_error(ctx);
        fz_drop_document(ctx, doc);
        doc = NULL;
    }
    return doc;
}

/* What RENDER does, short of the copy into cairo rows. */
void engine_render(const Engine &e, int page_index, float zoom)
{
    fz_context *ctx = e.ctx;
    fz_page *volatile page = NULL;
    fz_pixmap *volatile pix = NULL;
    fz_device *volatile dev = NULL;
    fz_try(ctx)
    {
        page = fz_load_page(ctx, e.doc, page_index);
        fz_matrix ctm = fz_scale(zoom, zoom);
        fz_irect box = fz_round_rect(fz_transform_rect(fz_bound_page(ctx, page), ctm));
        pix = fz_new_pixmap_with_bbox(ctx, fz_device_bgr(ctx), box, NULL, 1);
        fz_clear_pixmap_with_value(ctx, pix, 255);
        dev = fz_new_draw_device(ctx, ctm, pix);
        fz_run_page(ctx, page, dev, fz_identity, NULL);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, dev);
        fz_drop_pixmap(ctx, pix);
        fz_drop_page(ctx, page);
    }
    fz_catch(ctx) fz_report_error(ctx);
}

int engine_search_page(const Engine &e, int page_index)
{
    fz_quad quads[128];
    volatile int count = 0;
    fz_try(e.ctx) count = fz_search_page_number(e.ctx, e.doc, page_index, NEEDLE, NULL, quads, 128);
    fz_catch(e.ctx) fz_report_error(e.ctx);
    return count;
}

int engine_search(const Engine &e)
{
    int total = 0;
    int n = fz_count_pages(e.ctx, e.doc);
    for (int i = 0; i < n; i++)
        total += engine_search_page(e, i);
    return total;
}

/* ---- the worker ---- */

GAsyncQueue *posted;

void collect(WorkerResult *result, gpointer)
{
    g_async_queue_push(posted, result);
}

/* Waits for the result that ends a request; frees everything on the way. */
bool wait_for(WorkerResultKind kind, bool search_end = false)
{
    for (;;) {
        WorkerResult *r = (WorkerResult *)g_async_queue_timeout_pop(posted, TIMEOUT_US);
        if (!r) {
            fprintf(stderr, "the worker did not answer\n");
            return false;
        }
        bool done = r->kind == kind && (!search_end || r->page == -1);
        if (done && r->error)
            fprintf(stderr, "worker error: %s\n", r->error);
        worker_result_free(r);
        if (done)
            return true;
    }
}

struct Worker {
    GAsyncQueue *queue;
    GThread *thread;
};

void worker_open(Worker &w, int id, const char *path)
{
    WorkerRequest *r = worker_request_new(OPEN, id);
    r->path = g_strdup(path);
    g_async_queue_push(w.queue, r);
    wait_for(WORKER_RESULT_OPEN);
}

/* Closes a document and waits until the worker has dropped it, so that the
 * drop is not counted in the next measurement. CLOSE posts nothing: the
 * answer to a request for a document that is not open marks its end. */
void worker_close(Worker &w, int id)
{
    g_async_queue_push(w.queue, worker_request_new(CLOSE, id));
    g_async_queue_push(w.queue, worker_request_new(RESOLVE_DEST, id));
    wait_for(WORKER_RESULT_DEST);
}

void worker_render(Worker &w, int id, int page, float zoom)
{
    WorkerRequest *r = worker_request_new(RENDER, id);
    r->page = page;
    r->zoom = zoom;
    g_async_queue_push(w.queue, r);
    wait_for(WORKER_RESULT_RENDER);
}

void worker_search(Worker &w, int id)
{
    WorkerRequest *r = worker_request_new(SEARCH, id);
    r->search_text = g_strdup(NEEDLE);
    r->search_id = 1;
    g_async_queue_push(w.queue, r);
    wait_for(WORKER_RESULT_SEARCH_HITS, true);
}

void report(const char *what, double worker_ms, double engine_ms)
{
    printf("%-26s %10.3f %10.3f %8.3f\n", what, worker_ms, engine_ms,
           engine_ms > 0 ? worker_ms / engine_ms : 0.0);
}

} // namespace

constexpr int OPEN_ROUNDS = 31;

int main(int argc, char **argv)
{
    int render_pages = argc > 1 ? atoi(argv[1]) : PAGES;
    render_pages = std::clamp(render_pages, 1, PAGES);

    std::string path = fixture_book_pdf("worker-bench.pdf", PAGES, 44);

    Engine e = {fz_new_context(NULL, NULL, 256u << 20), NULL};
    if (!e.ctx)
        return 1;
    fz_register_document_handlers(e.ctx);

    /* Freed bitmaps are kept for reuse as the program keeps them. */
    int64_t budget = schedule_bitmap_budget((int64_t)sysconf(_SC_PHYS_PAGES) *
                                            sysconf(_SC_PAGESIZE));
    pixel_buffer_set_spare_limit((size_t)schedule_spare_limit(budget));

    posted = g_async_queue_new();
    Worker w = {g_async_queue_new(), NULL};
    w.thread = worker_start(w.queue, collect, nullptr);

    /* OPEN: several rounds, the two sides taking turns at going first, the
     * best of each. */
    std::vector<double> open_w, open_e;
    for (int round = 0; round < OPEN_ROUNDS; round++) {
        for (int side = 0; side < 2; side++) {
            double t = now_ms();
            if ((side + round) % 2 == 0) {
                fz_document *doc = engine_open(e.ctx, path.c_str());
                open_e.push_back(now_ms() - t);
                fz_drop_document(e.ctx, doc);
            } else {
                worker_open(w, 100 + round, path.c_str());
                open_w.push_back(now_ms() - t);
                worker_close(w, 100 + round);
            }
        }
    }

    e.doc = engine_open(e.ctx, path.c_str());
    worker_open(w, 1, path.c_str());
    if (!e.doc) {
        fprintf(stderr, "the engine could not open %s\n", path.c_str());
        return 1;
    }

    /* Warm both sides' font and glyph caches alike. */
    for (int i = 0; i < 4; i++) {
        engine_render(e, i, 4.0f / 3);
        worker_render(w, 1, i, 4.0f / 3);
    }

    struct Zoom {
        const char *name;
        float zoom;
    } zooms[] = {{"RENDER 100 % (ms/page)", 4.0f / 3}, {"RENDER 200 % (ms/page)", 8.0f / 3}};
    /* Page by page, the two sides taking turns, so that the rest of the
     * machine weighs on both alike. */
    double render_w[2] = {0, 0}, render_e[2] = {0, 0};
    for (int z = 0; z < 2; z++) {
        for (int i = 0; i < render_pages; i++) {
            double t = now_ms();
            engine_render(e, i, zooms[z].zoom);
            double t1 = now_ms();
            worker_render(w, 1, i, zooms[z].zoom);
            render_e[z] += t1 - t;
            render_w[z] += now_ms() - t1;
        }
        render_e[z] /= render_pages;
        render_w[z] /= render_pages;
    }

    std::vector<double> search_w, search_e;
    int hits = 0;
    for (int round = 0; round < 3; round++) {
        double t = now_ms();
        hits = engine_search(e);
        search_e.push_back(now_ms() - t);

        t = now_ms();
        worker_search(w, 1);
        search_w.push_back(now_ms() - t);
    }

    printf("%d pages, %d rendered per zoom, %d search hits\n", PAGES, render_pages, hits);
    printf("%-26s %10s %10s %8s\n", "", "worker", "engine", "ratio");
    report("OPEN (ms, best of 31)", best(open_w), best(open_e));
    for (int z = 0; z < 2; z++)
        report(zooms[z].name, render_w[z], render_e[z]);
    report("SEARCH (ms, best of 3)", best(search_w), best(search_e));

    g_async_queue_push(w.queue, worker_request_new(QUIT, -1));
    g_thread_join(w.thread);
    while (WorkerResult *r = (WorkerResult *)g_async_queue_try_pop(posted))
        worker_result_free(r);
    g_async_queue_unref(posted);
    g_async_queue_unref(w.queue);
    fz_drop_document(e.ctx, e.doc);
    fz_drop_context(e.ctx);
    fixture_dir_remove();
    return 0;
}
