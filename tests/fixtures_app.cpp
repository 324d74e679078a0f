/*
 * Sets up and tears down the parts of an AppWindow that tests need without starting the whole
 * program, and lets them inspect its request queue. Requests stay in the queue until a test takes,
 * peeks at or discards them.
 */
#include "fixtures_app.h"

#include "shell/app.h"
#include "shell/errorbar.h"
#include "shell/tabdrag.h"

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
    // Queued requests are freed while the queue still exists; dropping the queue alone would not
    // free them.
    fixture_discard_requests(app);
    fixture_free_tabs(app);
    g_array_unref(app->batch_doc_ids);
    g_async_queue_unref(app->request_queue);
}

void fixture_free_tabs(AppWindow *app)
{
    for (guint i = 0; i < app->tabs->len; i++) {
        DocView *view = (DocView *)g_ptr_array_index(app->tabs, i);
        // docview_free releases what the view holds, delete the object itself; the tabs array has
        // no free function of its own.
        docview_free(view);
        delete view;
    }
    g_ptr_array_unref(app->tabs);
    errorbar_free(app);
}

void fixture_discard_requests(AppWindow *app)
{
    while (WorkerRequest *r = (WorkerRequest *)g_async_queue_try_pop(app->request_queue))
        worker_request_free(r);
}

GValue fixture_tab_id_value(int32_t pid, int32_t doc_id)
{
    TabDragId id = {pid, doc_id};
    GValue value = G_VALUE_INIT;
    // The value holds its own copy of the boxed id, so the local may go out of scope; the caller
    // unsets the value.
    g_value_init(&value, tabdrag_id_get_type());
    g_value_set_boxed(&value, &id);
    return value;
}

DocView *fixture_add_view(AppWindow *app, const char *path)
{
    DocView *view = app_new_view(app, path);
    g_ptr_array_add(app->tabs, view);
    return view;
}

namespace {

std::vector<Queued> pop_all(AppWindow *app, std::vector<WorkerRequest *> *kept)
{
    std::vector<Queued> out;
    while (auto *r = (WorkerRequest *)g_async_queue_try_pop(app->request_queue)) {
        // The fields are copied before the request is freed or handed over in kept.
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
    // Pushed back only after the queue is empty, otherwise the popping loop would keep meeting its
    // own requests.
    for (WorkerRequest *r : all)
        app_queue_push(app, r);
    return out;
}
