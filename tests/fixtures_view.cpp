#include "fixtures_view.h"

#include "shell/app.h"
#include "shell/dispatch.h"

void fixture_app_init(AppWindow *app, int32_t default_width)
{
    app->loading_doc_id = -1;
    app->batch_doc_ids = g_array_new(FALSE, TRUE, sizeof(int32_t));
    app->tabs = g_ptr_array_new();
    app->request_queue = g_async_queue_new();
    app_view_host_init(app);
    app->default_width = default_width;
}

void fixture_app_free(AppWindow *app)
{
    fixture_discard_requests(app);
    fixture_free_tabs(app);
    g_array_unref(app->batch_doc_ids);
    g_async_queue_unref(app->request_queue);
}

void fixture_free_tabs(AppWindow *app)
{
    for (guint i = 0; i < app->tabs->len; i++) {
        DocView *view = (DocView *)g_ptr_array_index(app->tabs, i);
        docview_free(view);
        delete view;
    }
    g_ptr_array_unref(app->tabs);
}

void fixture_discard_requests(AppWindow *app)
{
    while (WorkerRequest *r = (WorkerRequest *)g_async_queue_try_pop(app->request_queue))
        worker_request_free(r);
}

void fixture_dispatch_to(DocView *view, WorkerResult *result)
{
    AppWindow app = {};
    fixture_app_init(&app, 1024);
    g_ptr_array_add(app.tabs, view);
    dispatch_result(&app, result);
    fixture_discard_requests(&app);
    g_ptr_array_unref(app.tabs);
    g_array_unref(app.batch_doc_ids);
    g_async_queue_unref(app.request_queue);
}

DocView *fixture_add_view(AppWindow *app, const char *path)
{
    DocView *view = app_new_view(app, path);
    g_ptr_array_add(app->tabs, view);
    return view;
}

WorkerResult *fixture_open_result(int32_t doc_id, int32_t pages, DocKind kind, double width,
                                  double height)
{
    WorkerResult *r = worker_result_new(WORKER_RESULT_OPEN, doc_id);
    r->doc_kind = kind;
    r->page_count = pages;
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
    r->pixels = (guint8 *)g_malloc0((gsize)r->stride * height);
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

namespace {

std::vector<Queued> pop_all(AppWindow *app, std::vector<WorkerRequest *> *kept)
{
    std::vector<Queued> out;
    while (auto *r = (WorkerRequest *)g_async_queue_try_pop(app->request_queue)) {
        out.push_back({r->kind, r->doc_id, r->page, r->generation});
        if (kept)
            kept->push_back(r);
        else
            worker_request_free(r);
    }
    return out;
}

} // namespace

std::vector<Queued> fixture_take_queued(AppWindow *app)
{
    return pop_all(app, nullptr);
}

std::vector<Queued> fixture_peek_queued(AppWindow *app)
{
    std::vector<WorkerRequest *> all;
    std::vector<Queued> out = pop_all(app, &all);
    for (WorkerRequest *r : all)
        app_queue_push(app, r);
    return out;
}
