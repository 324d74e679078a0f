/* A view's search and text selection against the real worker: the requests
 * the view hands its host go on the worker's queue and every answer passes
 * the result dispatcher, as in the program. */
#include "canvas_fixture.h"

#include <string>

#include "canvas/search.h"
#include "canvas/selection.h"
#include "fixtures_text.h"
#include "worker/worker.h"

namespace {

GAsyncQueue *answers;

void collect(WorkerResult *result, gpointer)
{
    g_async_queue_push(answers, result);
}

class ViewWithWorker : public ::testing::Test {
protected:
    FakeHost fake;
    DocView view{};
    GAsyncQueue *requests = nullptr;
    GThread *thread = nullptr;

    void SetUp() override
    {
        answers = g_async_queue_new();
        requests = g_async_queue_new_full(worker_request_free_notify);
        docview_new(&view, &fake.host, 0, "", 1, 0);
        thread = worker_start(requests, collect, nullptr);
    }

    void TearDown() override
    {
        g_async_queue_push(requests, worker_request_new(QUIT, -1));
        g_thread_join(thread);
        while (auto *r = (WorkerResult *)g_async_queue_try_pop(answers))
            worker_result_free(r);
        g_async_queue_unref(answers);
        docview_free(&view);
        g_async_queue_unref(requests);
    }

    /* Hands what the view asked of its host to the worker, in queue order. */
    void forward()
    {
        while (WorkerRequest *r = fake.pop())
            g_async_queue_push(requests, r);
    }

    /* Dispatches the worker's answers until one of the kind arrives, which is
     * answered undispatched (the caller owns it); nullptr after 20 s. */
    WorkerResult *until(WorkerResultKind kind, int32_t page = -2)
    {
        for (;;) {
            forward();
            auto *r = (WorkerResult *)g_async_queue_timeout_pop(answers, 20 * G_USEC_PER_SEC);
            if (!r)
                return nullptr;
            if (r->kind == kind && (page == -2 || r->page == page))
                return r;
            fixture_take(&view, r);
        }
    }

    void open(const std::string &path)
    {
        WorkerRequest *request = worker_request_new(OPEN, view.doc_id);
        request->path = g_strdup(path.c_str());
        g_async_queue_push(requests, request);
        WorkerResult *opened = until(WORKER_RESULT_OPEN);
        ASSERT_NE(opened, nullptr);
        fixture_take(&view, opened);
        ASSERT_TRUE(view.loaded);
    }

    double cx(int32_t page, double x) { return view.pages[page].x + x * view.scale; }
    double cy(int32_t page, double y) { return view.pages[page].y + y * view.scale; }
};

TEST_F(ViewWithWorker, SearchFindsTheHitsOfEveryPage)
{
    open(fixture_text_pdf("view_search.pdf", {
                                                 {{72, 100, "alpha beta"}, {72, 300, "beta again"}},
                                                 {{72, 100, "nothing here"}},
                                                 {{300, 400, "Beta"}},
                                             }));
    ASSERT_EQ(view.page_count, 3);
    docview_search_start(&view, "beta");
    WorkerResult *end = until(WORKER_RESULT_SEARCH_HITS, -1);
    ASSERT_NE(end, nullptr);
    fixture_take(&view, end);

    EXPECT_TRUE(view.search_done);
    EXPECT_EQ(view.search_total, 3);
    ASSERT_EQ(view.pages[0].search_hit_count, 2);
    EXPECT_EQ(view.pages[1].search_hit_count, 0);
    ASSERT_EQ(view.pages[2].search_hit_count, 1);
    const PageRect &top = view.pages[0].search_hits[0].box;
    EXPECT_LT(top.y0, 100);
    EXPECT_GT(top.y1, 90) << "the hit stands on the baseline at 100";
    EXPECT_GT(top.x0, 100) << "after \"alpha \"";
    EXPECT_GT(view.pages[0].search_hits[1].box.y0, 250);
    EXPECT_NEAR(view.pages[2].search_hits[0].box.x0, 300, 2);
    EXPECT_EQ(view.search_current_page, 0);
    EXPECT_EQ(view.search_current_index, 0);

    docview_search_step(&view, -1);
    EXPECT_EQ(view.search_current_page, 2) << "backwards from the first hit: the last";

    /* Closing the find bar while a search runs: its hits never come back. */
    docview_search_start(&view, "a");
    docview_search_clear(&view);
    WorkerResult *late = until(WORKER_RESULT_SEARCH_HITS, -1);
    ASSERT_NE(late, nullptr);
    fixture_take(&view, late);
    for (int p = 0; p < 3; p++)
        EXPECT_EQ(view.pages[p].search_hit_count, 0) << p;
    EXPECT_FALSE(view.search_done);
    EXPECT_EQ(view.search_total, 0);
}

TEST_F(ViewWithWorker, ADoubleClickSelectsAWordAndCopyGivesItsText)
{
    open(fixture_text_pdf("view_select.pdf", {{{72, 100, "alpha beta gamma"}}}));
    /* The word "beta" starts about 31 points to the right of the line's start. */
    docview_select_begin(&view, cx(0, 118), cy(0, 96));
    WorkerResult *word = until(WORKER_RESULT_SELECT);
    ASSERT_NE(word, nullptr);
    fixture_take(&view, word);
    ASSERT_GT(view.sel_rect_count, 0);
    EXPECT_LT(view.sel_start_x, 118);
    EXPECT_GT(view.sel_end_x, 118);

    docview_copy_text(&view);
    WorkerResult *copied = until(WORKER_RESULT_COPY);
    ASSERT_NE(copied, nullptr);
    EXPECT_STREQ(copied->text, "beta");
    worker_result_free(copied);

    /* Dragging on to the line's end. */
    view.sel_end_x = 400;
    view.sel_end_y = 96;
    docview_select_update(&view, 1);
    WorkerResult *longer = until(WORKER_RESULT_SELECT);
    ASSERT_NE(longer, nullptr);
    fixture_take(&view, longer);
    docview_copy_text(&view);
    copied = until(WORKER_RESULT_COPY);
    ASSERT_NE(copied, nullptr);
    EXPECT_STREQ(copied->text, "beta gamma");
    worker_result_free(copied);
}

} // namespace
