/* The worker loop on a real queue and a real engine. */
#include <atomic>
#include <gtest/gtest.h>

#include "fixtures.h"
#include "fixtures_docs.h"
#include "worker/pdf_probe.h"
#include "worker/worker_harness.h"
#include "worker/worker_private.h"

TEST(WorkerLoop, CloseOfUnknownIdAndUnknownKindsPostNothing)
{
    WorkerHarness worker;
    worker.push(CLOSE, 5);
    worker.push(CLOSE, 5);
    worker.push(FORM_JS_EVENT, 5);
    worker.push((WorkerRequestKind)(QUIT + 1), 5);
    worker.push((WorkerRequestKind)-1, 5);
    worker.push(METADATA, 7); /* served normally after all of them */
    worker.quit();

    ASSERT_EQ(worker.results().size(), 1u);
    EXPECT_EQ(worker.results()[0]->kind, WORKER_RESULT_METADATA);
    EXPECT_EQ(worker.results()[0]->doc_id, 7);
    EXPECT_EQ(worker.results()[0]->error, nullptr);
}

TEST(WorkerLoop, RenderPoppedAfterCloseAnswersDocumentNotOpen)
{
    std::string path = fixture_pdf("three.pdf", 3, 300, 400);
    WorkerHarness worker;
    worker.push_open(1, path);
    worker.push(CLOSE, 1);
    WorkerRequest *render = worker.push(RENDER, 1);
    render->page = 2;
    render->generation = 7;
    worker.quit();

    auto opens = worker.results_of(WORKER_RESULT_OPEN);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0]->error, nullptr);
    EXPECT_EQ(opens[0]->page_count, 3);
    EXPECT_EQ(opens[0]->doc_kind, DOC_KIND_PDF);
    EXPECT_STREQ(opens[0]->file_name, "three.pdf");
    EXPECT_DOUBLE_EQ(opens[0]->widths[1], 300);
    EXPECT_DOUBLE_EQ(opens[0]->heights[1], 400);

    auto progress = worker.results_of(WORKER_RESULT_OPEN_PROGRESS);
    std::vector<int> percents;
    for (auto *p : progress)
        percents.push_back(p->percent);
    EXPECT_EQ(percents, (std::vector<int>{33, 66, 100}));

    auto renders = worker.results_of(WORKER_RESULT_RENDER);
    ASSERT_EQ(renders.size(), 1u);
    EXPECT_STREQ(renders[0]->error, "Document not open");
    EXPECT_EQ(renders[0]->page, 2);
    EXPECT_EQ(renders[0]->generation, 7);
    /* CLOSE forgot the folder too. */
    EXPECT_EQ(worker_doc_folder(1), nullptr);
}

TEST(WorkerLoop, QuitLetsQueuedRequestsFinishAndDropsOpenDocuments)
{
    std::string a = fixture_pdf("a.pdf", 1);
    std::string b = fixture_pdf("b.pdf", 2);
    WorkerHarness worker;
    worker.push_open(1, a);
    worker.push_open(2, b);
    worker.push_open(3, a); /* the same file under another id */
    worker.quit();           /* documents still open at QUIT are dropped */

    auto opens = worker.results_of(WORKER_RESULT_OPEN);
    ASSERT_EQ(opens.size(), 3u);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(opens[i]->doc_id, i + 1);
        EXPECT_EQ(opens[i]->error, nullptr);
    }
    EXPECT_EQ(opens[1]->page_count, 2);
    g_autofree char *folder = worker_doc_folder(2);
    EXPECT_EQ(std::string(folder ? folder : ""), fixture_dir());
}

TEST(WorkerLoop, FailingOpenReportsErrorAndBaseName)
{
    WorkerHarness worker;
    worker.push_open(4, fixture_dir() + "/missing.pdf");
    worker.push(RENDER, 4); /* the failed document is in no table */
    worker.quit();

    auto opens = worker.results_of(WORKER_RESULT_OPEN);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_NE(opens[0]->error, nullptr);
    EXPECT_STREQ(opens[0]->file_name, "missing.pdf");
    EXPECT_EQ(opens[0]->page_count, 0);
    EXPECT_EQ(opens[0]->widths, nullptr);
    auto renders = worker.results_of(WORKER_RESULT_RENDER);
    ASSERT_EQ(renders.size(), 1u);
    EXPECT_STREQ(renders[0]->error, "Document not open");
}

/* What each request kind answers when its document is not open. */
struct NotOpenCase {
    WorkerRequestKind request;
    bool answered;
    WorkerResultKind result;
    const char *error;
};

TEST(WorkerLoop, RequestsForADocumentThatIsNotOpen)
{
    const NotOpenCase cases[] = {
        {RENDER, true, WORKER_RESULT_RENDER, "Document not open"},
        {SEARCH, false, WORKER_RESULT_SEARCH_HITS, nullptr},
        {SELECT, true, WORKER_RESULT_SELECT, nullptr},
        {TEXT_RECTS, true, WORKER_RESULT_TEXT_RECTS, nullptr},
        {COPY, true, WORKER_RESULT_COPY, nullptr},
        {IMAGE_RECTS, true, WORKER_RESULT_IMAGE_RECTS, nullptr},
        {EXTRACT_IMAGE, true, WORKER_RESULT_IMAGE, nullptr},
        {EXTRACT_EXIF, true, WORKER_RESULT_EXIF, nullptr},
        {METADATA, true, WORKER_RESULT_METADATA, nullptr},
        {SAVE_ANNOTATIONS, true, WORKER_RESULT_SAVE, "document no longer open"},
        {FLATTEN_ANNOTATIONS, true, WORKER_RESULT_SAVE, "document no longer open"},
        {SET_PASSWORD, true, WORKER_RESULT_PASSWORD, "document no longer open"},
        {EXTRACT_SOURCE, true, WORKER_RESULT_SOURCE, "document no longer open"},
        {SAVE_SOURCE, true, WORKER_RESULT_SOURCE_SAVED, "document no longer open"},
        {RESOLVE_DEST, true, WORKER_RESULT_DEST, nullptr},
        {VERIFY_SIGNATURES, true, WORKER_RESULT_SIGNATURES, nullptr},
        {OPTIMIZE, true, WORKER_RESULT_OPTIMIZE, "document no longer open"},
        {CHECK_OWNER_PASSWORD, true, WORKER_RESULT_OWNER_PASSWORD, "document no longer open"},
        {CLOSE, false, WORKER_RESULT_OPEN, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(worker_request_kind_name(c.request));
        WorkerHarness worker;
        WorkerRequest *request = worker.push(c.request, 9);
        request->page = 4;
        request->select_serial = 11;
        request->image_index = 2;
        worker.quit();
        if (!c.answered) {
            EXPECT_TRUE(worker.results().empty());
            continue;
        }
        ASSERT_EQ(worker.results().size(), 1u);
        const WorkerResult *r = worker.results()[0];
        EXPECT_EQ(r->kind, c.result);
        EXPECT_EQ(r->doc_id, 9);
        EXPECT_STREQ(r->error, c.error);
        if (c.request == SELECT) {
            EXPECT_EQ(r->select_serial, 11);
        }
        if (c.request == EXTRACT_IMAGE || c.request == EXTRACT_EXIF) {
            EXPECT_EQ(r->image_index, 2);
        }
        if (c.request == RESOLVE_DEST) {
            EXPECT_EQ(r->dest_page, -1);
        } else {
            EXPECT_EQ(r->page, 4);
        }
    }
}

TEST(WorkerLoop, WithoutAnEngineEveryRequestIsStillAnswered)
{
    worker_set_engine_version("0.0.0-not-this-engine");
    {
        WorkerHarness worker;
        worker.push_open(1, fixture_pdf("x.pdf", 1));
        worker.push(RENDER, 1);
        WorkerRequest *search = worker.push(SEARCH, 1);
        search->search_id = 3;
        worker.push(CLOSE, 1);
        worker.push(TEXT_RECTS, 1);
        worker.quit();

        auto &results = worker.results();
        ASSERT_EQ(results.size(), 4u);
        EXPECT_EQ(results[0]->kind, WORKER_RESULT_OPEN);
        EXPECT_STREQ(results[0]->file_name, "x.pdf");
        EXPECT_NE(results[0]->error, nullptr);
        EXPECT_EQ(results[1]->kind, WORKER_RESULT_RENDER);
        EXPECT_NE(results[1]->error, nullptr);
        EXPECT_EQ(results[2]->kind, WORKER_RESULT_SEARCH_HITS);
        EXPECT_EQ(results[2]->page, -1); /* the end of the search */
        EXPECT_EQ(results[2]->search_id, 3);
        EXPECT_NE(results[2]->error, nullptr);
        EXPECT_EQ(results[3]->kind, WORKER_RESULT_TEXT_RECTS);
    }
    worker_set_engine_version(nullptr);
}

/* ---- engine work that is no longer wanted ---- */

namespace {

/* The work ends within a fraction of a second; the bound is generous. */
constexpr double stop_bound_s = 3.0;

double seconds_since(gint64 start)
{
    return (double)(g_get_monotonic_time() - start) / G_USEC_PER_SEC;
}

/* The slow page of slow-page.pdf. */
constexpr int32_t slow_page = 1;

/* A request about the slow page (the first page of any other document). */
WorkerRequest *page_request(WorkerRequestKind kind, int32_t doc_id, int32_t generation)
{
    WorkerRequest *request = worker_request_new(kind, doc_id);
    request->page = doc_id == 1 ? slow_page : 0;
    request->zoom = 1.0f;
    request->generation = generation;
    request->x1 = request->y1 = 600;
    request->search_text = g_strdup("Slow");
    return request;
}

std::function<bool(const WorkerResult *)> answer_of(WorkerResultKind kind, int32_t doc_id,
                                                    int32_t generation = 0)
{
    return [=](const WorkerResult *r) {
        return r->kind == kind && r->doc_id == doc_id &&
               (kind != WORKER_RESULT_RENDER || r->generation == generation) &&
               (kind != WORKER_RESULT_SEARCH_HITS || r->page == -1);
    };
}

/* A running worker with the slow page open as document 1 and a pass of the
 * given kind over it in progress; at its end every pass is stopped, so that
 * the worker quits at once. */
struct SlowPass {
    WorkerHarness worker;
    explicit SlowPass(WorkerRequestKind kind)
    {
        worker.push_open(1, fixture_doc_slow_page_pdf());
        worker.push(page_request(kind, 1, 1));
        worker.start();
        EXPECT_NE(worker.wait_for(answer_of(WORKER_RESULT_OPEN, 1), 30), nullptr);
        g_usleep(300 * 1000); /* well into the page */
    }
    /* Opens a quick document as document 2 and expects its first page drawn
     * within the bound. */
    void open_second_document()
    {
        WorkerRequest *open = worker_request_new(OPEN, 2);
        open->path = g_strdup(fixture_pdf("quick.pdf", 1).c_str());
        worker.push(open);
        worker.push(page_request(RENDER, 2, 1));
        WorkerResult *page = worker.wait_for(answer_of(WORKER_RESULT_RENDER, 2, 1), stop_bound_s);
        ASSERT_NE(page, nullptr);
        EXPECT_NE(page->pixels, nullptr);
        EXPECT_EQ(page->error, nullptr);
    }
    ~SlowPass()
    {
        worker_abort_all();
        worker.quit();
    }
};

} // namespace

TEST(WorkerStops, EachWayOfNoLongerWantingARenderEndsItsEngineWork)
{
    struct Case {
        const char *what;
        std::function<void(WorkerHarness &)> stop;
    };
    const Case cases[] = {
        {"tab closed",
         [](WorkerHarness &w) {
             worker_abort_document(1);
             w.push(CLOSE, 1);
         }},
        {"zoomed",
         [](WorkerHarness &w) {
             worker_want_renders(1, 0, 1, 2);
             w.push(page_request(RENDER, 1, 2));
         }},
        {"scrolled out of view", [](WorkerHarness &) { worker_want_renders(1, 0, 0, 1); }},
        {"quit",
         [](WorkerHarness &w) {
             worker_abort_all();
             w.quit();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SlowPass slow(RENDER);
        gint64 start = g_get_monotonic_time();
        c.stop(slow.worker);
        WorkerResult *render = slow.worker.wait_for(answer_of(WORKER_RESULT_RENDER, 1, 1),
                                                    stop_bound_s);
        double took = seconds_since(start);
        ASSERT_NE(render, nullptr);
        EXPECT_EQ(render->cancelled, 1);
        EXPECT_EQ(render->pixels, nullptr);
        EXPECT_EQ(render->error, nullptr);
        EXPECT_LT(took, stop_bound_s);
        printf("[ figures  ] %s: engine work ended %.3f s after\n", c.what, took);
    }
}

TEST(WorkerStops, ClosingATabEndsEveryKindOfPassOverItsPages)
{
    const std::pair<WorkerRequestKind, WorkerResultKind> kinds[] = {
        {SEARCH, WORKER_RESULT_SEARCH_HITS},   {SELECT, WORKER_RESULT_SELECT},
        {TEXT_RECTS, WORKER_RESULT_TEXT_RECTS}, {COPY, WORKER_RESULT_COPY},
        {IMAGE_RECTS, WORKER_RESULT_IMAGE_RECTS}, {EXTRACT_IMAGE, WORKER_RESULT_IMAGE},
    };
    for (auto [kind, answer] : kinds) {
        SCOPED_TRACE(worker_request_kind_name(kind));
        SlowPass slow(kind);
        /* A render queued behind it is answered at once, without the engine. */
        slow.worker.push(page_request(RENDER, 1, 1));
        gint64 start = g_get_monotonic_time();
        worker_abort_document(1);
        slow.worker.push(CLOSE, 1);
        WorkerResult *stopped = slow.worker.wait_for(answer_of(answer, 1), stop_bound_s);
        WorkerResult *render = slow.worker.wait_for(answer_of(WORKER_RESULT_RENDER, 1, 1),
                                                    stop_bound_s);
        EXPECT_LT(seconds_since(start), stop_bound_s);
        ASSERT_NE(stopped, nullptr);
        EXPECT_EQ(stopped->cancelled, 1);
        EXPECT_EQ(stopped->error, nullptr);
        ASSERT_NE(render, nullptr);
        EXPECT_EQ(render->cancelled, 1);
    }
}

TEST(WorkerStops, AnotherDocumentIsServedWhileTheSlowPageIsStillDrawing)
{
    SlowPass slow(RENDER);
    gint64 start = g_get_monotonic_time();
    slow.open_second_document();
    double took = seconds_since(start);
    EXPECT_LT(took, stop_bound_s);
    printf("[ figures  ] second document's first page after %.3f s\n", took);

    /* The slow page gave way unanswered and is drawn on afterwards. */
    for (WorkerResult *r : slow.worker.results())
        EXPECT_FALSE(r->kind == WORKER_RESULT_RENDER && r->doc_id == 1);
    g_usleep(300 * 1000);
    start = g_get_monotonic_time();
    worker_abort_document(1);
    slow.worker.push(CLOSE, 1);
    WorkerResult *render = slow.worker.wait_for(answer_of(WORKER_RESULT_RENDER, 1, 1),
                                                stop_bound_s);
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(render->cancelled, 1);
    printf("[ figures  ] slow page's tab closed: engine work ended %.3f s after\n",
           seconds_since(start));
}

TEST(WorkerStops, ASearchGivesWayToAnotherDocumentAndGoesOnFromWhereItCame)
{
    SlowPass slow(SEARCH); /* past the first page's hits, into the slow page */
    slow.open_second_document();

    g_usleep(500 * 1000); /* the search goes on meanwhile */
    worker_abort_document(1);
    slow.worker.push(CLOSE, 1);
    WorkerResult *end = slow.worker.wait_for(answer_of(WORKER_RESULT_SEARCH_HITS, 1),
                                             stop_bound_s);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->cancelled, 1);
    /* The first page's hits came once: the search went on from the slow page. */
    int first_page_hits = 0;
    for (WorkerResult *r : slow.worker.results())
        first_page_hits += r->kind == WORKER_RESULT_SEARCH_HITS && r->doc_id == 1 && r->page == 0;
    EXPECT_EQ(first_page_hits, 1);
    EXPECT_EQ(end->total_hits, 1);
}

/* A page whose cost sits inside one engine call (an image decoding a GiB of
 * zeros, which no cookie stops): another document is served meanwhile by
 * the other engine thread. */
TEST(WorkerStops, AnotherDocumentIsServedWhileAPageIsStuckInOneEngineCall)
{
    WorkerHarness worker;
    worker.push_open(1, fixture_doc_zero_image_pdf(1));
    WorkerRequest *stuck = page_request(RENDER, 1, 1);
    stuck->page = 0;
    worker.push(stuck);
    worker.start();
    ASSERT_NE(worker.wait_for(answer_of(WORKER_RESULT_OPEN, 1), 30), nullptr);
    g_usleep(300 * 1000); /* well into the image */

    gint64 start = g_get_monotonic_time();
    WorkerRequest *open = worker_request_new(OPEN, 2);
    open->path = g_strdup(fixture_pdf("quick.pdf", 1).c_str());
    worker.push(open);
    worker.push(page_request(RENDER, 2, 1));
    WorkerResult *page = worker.wait_for(answer_of(WORKER_RESULT_RENDER, 2, 1), 2.0);
    double took = seconds_since(start);
    ASSERT_NE(page, nullptr);
    EXPECT_NE(page->pixels, nullptr);
    EXPECT_LT(took, 2.0);
    printf("[ figures  ] second document's first page after %.3f s\n", took);
    /* The stuck page is still being drawn. */
    EXPECT_EQ(worker.results_of(WORKER_RESULT_RENDER).size(), 1u);
    worker_abort_all();
    worker.quit();
}

/* ---- writes at quit ---- */

namespace {

/* Pauses the lane that has just taken a write from the queue, so that the
 * quit looks for writes in that moment; write_taken tells the test. */
GMutex taken_lock;
GCond taken_cond;
bool write_taken;

void pause_after_taking_a_write(const WorkerRequest *request)
{
    if (!worker_request_writes(request->kind))
        return;
    g_mutex_lock(&taken_lock);
    write_taken = true;
    g_cond_broadcast(&taken_cond);
    g_mutex_unlock(&taken_lock);
    g_usleep(300 * 1000);
}

/* Set when the worker answers the write: its file is whole by then. */
std::atomic<bool> write_answered;

void note_write_answer(WorkerResult *result, gpointer)
{
    if (result->kind == WORKER_RESULT_PASSWORD)
        write_answered = true;
    worker_result_free(result);
}

} // namespace

/* The quit stops waiting for the worker once no write is left; a password
 * copy just taken from the queue, not yet begun, still counts: the quit
 * waits for it and the copy is whole. */
TEST(WorkerQuit, AWriteJustTakenFromTheQueueIsWaitedForAndWrittenWhole)
{
    const std::string copy = fixture_path("quit-copy.pdf");
    fixture_remove_tree(copy);
    GAsyncQueue *queue = g_async_queue_new();
    WorkerRequest *open = worker_request_new(OPEN, 1);
    open->path = g_strdup(fixture_doc_text_pdf().c_str());
    g_async_queue_push(queue, open);
    WorkerRequest *protect = worker_request_new(SET_PASSWORD, 1);
    protect->target_path = g_strdup(copy.c_str());
    protect->new_password = g_strdup("quit-pw");
    g_async_queue_push(queue, protect);
    g_async_queue_push(queue, worker_request_new(QUIT, -1));

    write_taken = false;
    write_answered = false;
    worker_set_taken_hook(pause_after_taking_a_write);
    GThread *thread = worker_start(queue, note_write_answer, nullptr);
    g_mutex_lock(&taken_lock);
    const gint64 give_up = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
    while (!write_taken && g_cond_wait_until(&taken_cond, &taken_lock, give_up)) {
    }
    g_mutex_unlock(&taken_lock);
    ASSERT_TRUE(write_taken);
    /* No patience beyond the writes: the quit may leave the worker behind
     * while it lets go of its documents, never before it has answered the
     * write. */
    bool joined = worker_finish(thread, queue, 0);
    EXPECT_TRUE(joined || write_answered) << "the quit left the worker with a write taken";
    if (!joined)
        g_usleep(3 * G_USEC_PER_SEC); /* the worker left behind goes on */
    worker_set_taken_hook(nullptr);

    PdfProbe written = pdf_probe(copy, "quit-pw");
    EXPECT_TRUE(written.needs_password);
    EXPECT_EQ(written.pages, 3);
    EXPECT_FALSE(written.repaired);
    EXPECT_FALSE(fixture_side_files_left(copy));
    g_async_queue_unref(queue);
}
