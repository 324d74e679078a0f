/* Cancelling and pruning queued renders, on a queue with no worker and on
 * one an idle worker waits on. */
#include <gtest/gtest.h>

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>

#include <algorithm>
#include <vector>

#include "canvas/layout.h"
#include "canvas/schedule.h"
#include "fixtures_app.h"
#include "shell/app.h"
#include "shell/dispatch.h"

// Checks which queued requests cancelling and pruning remove, which they leave, and in what order.
// The fixture holds one bare async queue per test: fill() pushes requests built from short Queued
// records, a queue function of the shell edits them, and drain() turns what is left back into
// records to compare. One test repeats this while a thread is registered as waiting on the queue,
// held inside a signal handler. The last test reaches the pruning through a view's scheduling pass
// instead of calling it directly.
class QueueTest : public ::testing::Test {
protected:
    AppWindow app = {};
    // The free function given here releases requests still queued when TearDown drops the last
    // reference, as after a failed assertion.
    void SetUp() override { app.request_queue = g_async_queue_new_full(worker_request_free_notify); }
    void TearDown() override { g_async_queue_unref(app.request_queue); }

    void fill(const std::vector<Queued> &items)
    {
        for (const Queued &q : items) {
            WorkerRequest *r = fixture_request(q);
            // Gives each request a heap block of its own, with a count that matches it, so a
            // filter that drops a request without its contents shows as a leak in a leak-checked
            // run.
            r->hidden_count = 1;
            r->hidden_objnums = g_new0(int32_t, 1);
            app_queue_push(&app, r);
        }
    }

    std::vector<Queued> drain() { return fixture_take_queued(&app); }
};

TEST_F(QueueTest, CancelRemovesOnlyExactRenders)
{
    // The first and fifth entries equal the cancelled render, so duplicates must both go; each of
    // the others differs from it in exactly one of kind, document, page and generation.
    fill({{RENDER, 1, 3, 2}, {SEARCH, 1, 3, 2}, {RENDER, 1, 3, 1}, {RENDER, 2, 3, 2},
          {RENDER, 1, 3, 2}, {RENDER, 1, 4, 2}, {OPEN, 1, 3, 2}});
    app_cancel_queued_render(&app, 1, 3, 2, false);
    EXPECT_EQ(drain(), (std::vector<Queued>{{SEARCH, 1, 3, 2}, {RENDER, 1, 3, 1},
                                            {RENDER, 2, 3, 2}, {RENDER, 1, 4, 2},
                                            {OPEN, 1, 3, 2}}));
}

TEST_F(QueueTest, PushFrontGoesAheadOfEverything)
{
    fill({{RENDER, 1, 0, 0}, {RENDER, 1, 1, 0}});
    WorkerRequest *r = worker_request_new(RENDER, 1);
    r->page = 9;
    app_queue_push_front(&app, r);
    EXPECT_EQ(drain(), (std::vector<Queued>{{RENDER, 1, 9, 0}, {RENDER, 1, 0, 0}, {RENDER, 1, 1, 0}}));
}

TEST_F(QueueTest, PruneTable)
{
    struct Case {
        std::vector<Queued> queue;
        int32_t doc, first, last;
        std::vector<Queued> kept;
        std::vector<int32_t> removed_pages;
    } cases[] = {
        /* empty queue */
        {{}, 1, 3, 5, {}, {}},
        /* pages outside 3..5 of doc 1 go, in queue order, whatever the generation */
        {{{RENDER, 1, 7, 1}, {RENDER, 1, 3, 1}, {RENDER, 1, 0, 2}, {RENDER, 2, 0, 1},
          {SEARCH, 1, 0, 0}, {RENDER, 1, 5, 1}, {RENDER, 1, 2, 9}, {RENDER, 1, 6, 1},
          {RENDER, 1, 4, 1}},
         1, 3, 5,
         {{RENDER, 1, 3, 1}, {RENDER, 2, 0, 1}, {SEARCH, 1, 0, 0}, {RENDER, 1, 5, 1},
          {RENDER, 1, 4, 1}},
         {7, 0, 2, 6}},
        /* print renders (generation -1) stay wherever their page lies */
        {{{RENDER, 1, 0, -1}, {RENDER, 1, 9, 2}, {RENDER, 1, 8, -1}}, 1, 3, 5,
         {{RENDER, 1, 0, -1}, {RENDER, 1, 8, -1}}, {9}},
        /* nothing of that document */
        {{{RENDER, 2, 0, 0}, {CLOSE, 2, 0, 0}}, 1, 0, 0, {{RENDER, 2, 0, 0}, {CLOSE, 2, 0, 0}}, {}},
    };
    for (auto &c : cases) {
        fill(c.queue);
        // The caller owns the returned array, which holds one page number per removed request; it
        // is copied before the unref.
        GArray *pages = app_prune_queued_renders(&app, c.doc, c.first, c.last);
        std::vector<int32_t> removed((int32_t *)pages->data, (int32_t *)pages->data + pages->len);
        g_array_unref(pages);
        EXPECT_EQ(removed, c.removed_pages);
        // Draining also empties the queue, so the next case starts from nothing.
        EXPECT_EQ(drain(), c.kept);
    }
}

namespace {

// Globals, since a signal handler gets no context argument. The first tells the test that the
// worker is inside the handler, the second lets the worker out again.
sem_t in_handler, release_handler;
pthread_t waiting_thread;

void hold_in_handler(int)
{
    sem_post(&in_handler);
    // sem_wait fails when another signal interrupts it, so the wait is repeated until the post
    // arrives.
    while (sem_wait(&release_handler) != 0) {
    }
}

gpointer wait_on_queue(gpointer queue)
{
    // Stored before the pop, so the id is set once the queue reports a waiter.
    waiting_thread = pthread_self();
    return g_async_queue_pop((GAsyncQueue *)queue);
}

} // namespace

/* An idle worker waits on the queue; while it has not yet woken for the
 * first request (a signal handler holds it here), requests are cancelled and
 * queued as a scheduling pass does: the queue keeps their order, the
 * visible pages first. */
TEST_F(QueueTest, FiltersKeepTheOrderWhileTheWorkerWaits)
{
    sem_init(&in_handler, 0, 0);
    sem_init(&release_handler, 0, 0);
    struct sigaction hold = {}, previous = {};
    hold.sa_handler = hold_in_handler;
    sigaction(SIGUSR1, &hold, &previous);

    GThread *worker = g_thread_new("waiting-worker", wait_on_queue, app.request_queue);
    // The length is queued items minus waiting threads: an empty queue with one waiter gives -1.
    while (g_async_queue_length(app.request_queue) != -1) /* one thread waits */
        g_usleep(1000);
    pthread_kill(waiting_thread, SIGUSR1);
    // Without this wait the filters below could run before the worker is held.
    sem_wait(&in_handler);

    const int32_t doc = 1, gen = 3;
    auto submit = [&](int32_t page, bool front) {
        app_cancel_queued_render(&app, doc, page, gen, false);
        WorkerRequest *r = fixture_request({RENDER, doc, page, gen});
        front ? app_queue_push_front(&app, r) : app_queue_push(&app, r);
    };
    // Front pushes go in reverse: 1, then 0, gives 0, 1. Pages 2 to 5 follow at the back, and
    // pruning to 0..4 removes just page 5.
    submit(1, true);
    submit(0, true);
    for (int32_t page = 2; page <= 5; page++)
        submit(page, false);
    GArray *pruned = app_prune_queued_renders(&app, doc, 0, 4);
    EXPECT_EQ(pruned->len, 1u);
    g_array_unref(pruned);
    EXPECT_EQ(drain(), (std::vector<Queued>{{RENDER, doc, 0, gen},
                                            {RENDER, doc, 1, gen},
                                            {RENDER, doc, 2, gen},
                                            {RENDER, doc, 3, gen},
                                            {RENDER, doc, 4, gen}}));

    sem_post(&release_handler);
    // The drain left the queue empty, so the worker needs one more request for its pop to return;
    // without it the join would never end.
    app_queue_push(&app, fixture_request({CLOSE, doc, 0, 0}));
    worker_request_free((WorkerRequest *)g_thread_join(worker));
    sigaction(SIGUSR1, &previous, nullptr);
    sem_destroy(&in_handler);
    sem_destroy(&release_handler);
}

/* The scheduling pass of a view prunes through the application's queue
 * filter: renders of pages far from the view go, a print render stays. */
TEST(QueueFromView, APassKeepsAQueuedPrintRender)
{
    AppWindow app = {};
    fixture_app_init(&app, 800);
    DocView *view = fixture_add_view(&app, "/tmp/doc.pdf");
    dispatch_result(&app, fixture_open_result(view->doc_id, 40));
    fixture_discard_requests(&app);

    app_queue_push(&app, fixture_request({RENDER, view->doc_id, 30, -1}));
    app_queue_push(&app, fixture_request({RENDER, view->doc_id, 31, view->render_gen}));
    // Set by hand to match the queued render. If pruning left it set, the page would count as
    // requested with nothing queued for it.
    view->pages[31].render_requested = 1;
    docview_request_visible(view);

    std::vector<Queued> queued = fixture_take_queued(&app);
    EXPECT_NE(std::find(queued.begin(), queued.end(), Queued{RENDER, view->doc_id, 30, -1}),
              queued.end());
    EXPECT_EQ(std::find(queued.begin(), queued.end(),
                        Queued{RENDER, view->doc_id, 31, view->render_gen}),
              queued.end());
    EXPECT_FALSE(view->pages[31].render_requested);
    fixture_app_free(&app);
}
