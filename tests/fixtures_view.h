/* Views, worker results and request queues for tests of the shell and the
 * canvas: an application record's usual parts, views held in its tabs, the
 * open and render results the worker would post, and the queue's content. */
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "canvas/docview.h"

struct AppWindow;

/* The parts of an application record that opening a document needs: the
 * request queue (no worker pops it), the view host, the tabs, the batch of
 * opens and the default window width. */
void fixture_app_init(AppWindow *app, int32_t default_width);
/* Frees what fixture_app_init made: the queued requests, the views held in
 * app->tabs and the arrays. */
void fixture_app_free(AppWindow *app);
/* Frees every view held in app->tabs, then the array itself. */
void fixture_free_tabs(AppWindow *app);
/* Frees the requests left in app->request_queue. */
void fixture_discard_requests(AppWindow *app);

/* Hands a worker result of view's document to the shell's dispatcher, on an
 * application record whose only tab is that view; requests the dispatcher
 * queues are freed. */
void fixture_dispatch_to(DocView *view, WorkerResult *result);

/* A new view of path, held in app->tabs. */
DocView *fixture_add_view(AppWindow *app, const char *path);

/* The OPEN result of a document of `pages` pages, each width x height points. */
WorkerResult *fixture_open_result(int32_t doc_id, int32_t pages, DocKind kind = DOC_KIND_PDF,
                                  double width = 612, double height = 792);
/* A RENDER result of a blank ARGB32 bitmap of width x height pixels. */
WorkerResult *fixture_render_result(int32_t doc_id, int32_t page, int32_t generation,
                                    int32_t width, int32_t height);

/* One queued request: kind, document, page, generation. */
struct Queued {
    WorkerRequestKind kind;
    int32_t doc;
    int32_t page;
    int32_t gen;
    bool operator==(const Queued &o) const
    {
        return kind == o.kind && doc == o.doc && page == o.page && gen == o.gen;
    }
};
void PrintTo(const Queued &q, std::ostream *os);

/* A new request of q's kind, document, page and generation. */
WorkerRequest *fixture_request(const Queued &q);
/* The queue's content in order; the requests are freed. */
std::vector<Queued> fixture_take_queued(AppWindow *app);
/* The queue's content in order, left in place. */
std::vector<Queued> fixture_peek_queued(AppWindow *app);
