/* Opening documents without a display: the batch of opens while another
 * batch runs, the --goto-dest= destination kept for the first new document,
 * the Open dialog's choice, and files without a local path. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas/docview.h"
#include "fixtures_app.h"
#include "shell/app.h"
#include "shell/dispatch.h"
#include "shell/open.h"
#include "worker/requests.h"

namespace {

class Opening : public ::testing::Test {
protected:
    AppWindow app{};

    void SetUp() override { fixture_app_init(&app, 1024); }
    void TearDown() override
    {
        fixture_app_free(&app);
        g_free(app.goto_dest);
        g_free(app.open_notice);
    }

    void open(std::vector<const char *> paths)
    {
        app_open_paths(&app, (char **)paths.data(), (int)paths.size());
    }
    /* The Open dialog's answer with one file chosen. */
    void choose(const char *path)
    {
        g_autoptr(GListStore) files = g_list_store_new(G_TYPE_FILE);
        g_autoptr(GFile) file = g_file_new_for_path(path);
        g_list_store_append(files, file);
        app_open_dialog_done(G_LIST_MODEL(files), &app);
    }
    DocView *tab(guint i) { return (DocView *)g_ptr_array_index(app.tabs, i); }
    /* The OPEN result of tab i, as the worker answers it. */
    void answer(guint i) { dispatch_result(&app, fixture_open_result(tab(i)->doc_id, 1)); }
    /* The destinations of the queued OPEN requests, in order ("-" for none). */
    std::vector<std::string> open_dests()
    {
        std::vector<std::string> dests;
        while (auto *r = (WorkerRequest *)g_async_queue_try_pop(app.request_queue)) {
            if (r->kind == OPEN)
                dests.push_back(r->dest ? r->dest : "-");
            worker_request_free(r);
        }
        return dests;
    }
};

TEST_F(Opening, DocumentsOpenedWhileABatchRunsJoinItsTotal)
{
    open({"/tmp/b1.pdf", "/tmp/b2.pdf", "/tmp/b3.pdf"});
    ASSERT_EQ(app.batch_total, 3);
    answer(0);
    ASSERT_EQ(app.batch_done, 1);

    /* One more from a second launch, then one from the Open dialog. */
    open({"/tmp/late.pdf"});
    EXPECT_EQ(app.batch_total, 4);
    choose("/tmp/chosen.pdf");
    EXPECT_EQ(app.batch_total, 5);
    ASSERT_EQ(app.tabs->len, 5u);
    ASSERT_EQ(app.batch_doc_ids->len, 5u);
    EXPECT_EQ(g_array_index(app.batch_doc_ids, int32_t, 4), tab(4)->doc_id);

    /* Every open counts once, the done count never passes the total, and
     * the last one ends the batch. */
    for (guint i = 1; i < 5; i++) {
        answer(i);
        if (i < 4) {
            EXPECT_EQ(app.batch_done, (int32_t)i + 1);
            EXPECT_LT(app.batch_done, app.batch_total);
        }
    }
    EXPECT_EQ(app.batch_total, 0);
    EXPECT_EQ(app.batch_done, 0);
    EXPECT_EQ(app.batch_doc_ids->len, 0u);
}

TEST_F(Opening, ASingleDocumentOutsideABatchLeavesTheCountersAlone)
{
    open({"/tmp/one.pdf"});
    choose("/tmp/two.pdf");
    EXPECT_EQ(app.batch_total, 0);
    EXPECT_EQ(app.batch_doc_ids->len, 0u);

    /* A finished batch is no longer running: two new files start another. */
    app.batch_total = 2;
    app.batch_done = 2;
    open({"/tmp/three.pdf", "/tmp/four.pdf"});
    EXPECT_EQ(app.batch_total, 2);
    EXPECT_EQ(app.batch_done, 0);
    EXPECT_EQ(app.batch_doc_ids->len, 2u);
}

TEST_F(Opening, TheDestinationGoesToTheFirstNewDocumentOnly)
{
    fixture_add_view(&app, "/tmp/open.pdf");
    app.goto_dest = g_strdup("chapter2");

    /* Nothing new: the destination waits. */
    open({"/tmp/open.pdf"});
    EXPECT_STREQ(app.goto_dest, "chapter2");
    /* The Open dialog opens without it. */
    choose("/tmp/dialog.pdf");
    EXPECT_STREQ(app.goto_dest, "chapter2");
    EXPECT_EQ(open_dests(), std::vector<std::string>{"-"});

    open({"/tmp/open.pdf", "/tmp/first.pdf", "/tmp/second.pdf"});
    EXPECT_EQ(app.goto_dest, nullptr);
    open({"/tmp/later.pdf"});
    EXPECT_EQ(open_dests(), (std::vector<std::string>{"chapter2", "-", "-"}));
    EXPECT_STREQ(tab(2)->initial_dest, "chapter2");
    EXPECT_EQ(tab(3)->initial_dest, nullptr);
    EXPECT_EQ(tab(4)->initial_dest, nullptr);
}

TEST_F(Opening, TheDialogsChoiceOpensWhateverItsNameUnlessItIsOpen)
{
    DocView *open_view = fixture_add_view(&app, "/tmp/shown.pdf");
    choose("/tmp/typed-by-hand.txt");
    ASSERT_EQ(app.tabs->len, 2u) << "the worker decides what the file is";
    EXPECT_STREQ(tab(1)->path, "/tmp/typed-by-hand.txt");

    choose("/tmp/./shown.pdf");
    EXPECT_EQ(app.tabs->len, 2u) << "the tab that shows it is used";
    EXPECT_EQ(tab(0), open_view);

    app_open_dialog_done(nullptr, &app); /* cancelled */
    EXPECT_EQ(app.tabs->len, 2u);
    EXPECT_EQ(open_dests().size(), 1u);
}

TEST_F(Opening, ATabWhoseOpenFailedOpensAgainInPlace)
{
    auto opens_of = [this](DocView *view) {
        int n = 0;
        for (const Queued &q : fixture_take_queued(&app))
            n += q.kind == OPEN && q.doc == view->doc_id;
        return n;
    };
    auto fail = [this](DocView *view) {
        WorkerResult *r = fixture_open_result(view->doc_id, 0);
        r->error = g_strdup("no objects found");
        r->open_failure = OPEN_FAILURE_NOT_PDF;
        dispatch_result(&app, r);
    };
    open({"/tmp/mended.pdf", "/tmp/fine.pdf"});
    DocView *mended = tab(0), *fine = tab(1);
    fixture_take_queued(&app);
    /* still opening: asked again, nothing is sent twice */
    open({"/tmp/mended.pdf"});
    EXPECT_EQ(opens_of(mended), 0);

    fail(mended);
    answer(1);
    EXPECT_TRUE(mended->open_failed);
    EXPECT_FALSE(mended->loaded);
    EXPECT_FALSE(fine->open_failed);
    fixture_take_queued(&app);

    /* from a list and from the dialog: the failed tab opens again, the other
     * only comes to the front */
    open({"/tmp/mended.pdf", "/tmp/fine.pdf", "/tmp/./mended.pdf"});
    ASSERT_EQ(app.tabs->len, 2u);
    EXPECT_FALSE(mended->open_failed);
    EXPECT_EQ(opens_of(mended), 1);
    EXPECT_EQ(opens_of(fine), 0);
    fail(mended);
    choose("/tmp/mended.pdf");
    ASSERT_EQ(app.tabs->len, 2u);
    EXPECT_EQ(opens_of(mended), 1);

    /* once it has opened, it is an open tab like any other */
    dispatch_result(&app, fixture_open_result(mended->doc_id, 2));
    EXPECT_TRUE(mended->loaded);
    EXPECT_FALSE(mended->open_failed);
    fixture_take_queued(&app);
    open({"/tmp/mended.pdf"});
    choose("/tmp/mended.pdf");
    EXPECT_EQ(opens_of(mended), 0);
}

TEST_F(Opening, FilesWithoutALocalPathAreSkipped)
{
    g_autoptr(GFile) remote = g_file_new_for_uri("zz-test://host/remote.pdf");
    g_autoptr(GFile) local = g_file_new_for_path("/tmp/local.pdf");
    GFile *files[] = {remote, nullptr, local};
    app_open_files(&app, files, 3);
    ASSERT_EQ(app.tabs->len, 1u);
    EXPECT_STREQ(tab(0)->path, "/tmp/local.pdf");

    GSList *list = g_slist_append(nullptr, remote);
    app_open_file_list(&app, list);
    g_slist_free(list);
    app_open_file(&app, remote);
    EXPECT_EQ(app.tabs->len, 1u);
}

} // namespace

/* At start-up the first document's OPEN is queued before its tab exists, under
 * the id and with the destination the tab gets; the tab then queues no second
 * OPEN, and the others open as usual. */
TEST_F(Opening, TheFirstDocumentOpensAheadOfItsTabOnce)
{
    struct Case {
        const char *what;
        std::vector<const char *> paths;
        const char *dest;
        const char *ahead; /* the path opened ahead, or nullptr */
    } cases[] = {
        {"a list", {"/tmp", "/tmp/notes.txt", "/tmp/first.pdf", "/tmp/second.epub"}, nullptr,
         "/tmp/first.pdf"},
        {"with a destination", {"/tmp/dest.pdf"}, "chapter-2", "/tmp/dest.pdf"},
        {"no document", {"/tmp/notes.txt"}, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fixture_free_tabs(&app);
        app.tabs = g_ptr_array_new();
        app.goto_dest = g_strdup(c.dest);
        std::vector<GFile *> files;
        for (const char *path : c.paths)
            files.push_back(g_file_new_for_path(path));
        app_open_ahead(&app, files.data(), (int)files.size());
        std::vector<Queued> ahead = fixture_peek_queued(&app);
        ASSERT_EQ(ahead.size(), c.ahead ? 1u : 0u);
        if (c.ahead) {
            EXPECT_EQ(ahead[0], (Queued{OPEN, app.next_doc_id, 0, 0}));
            EXPECT_STREQ(app.open_ahead_path, c.ahead);
        }

        app_open_files(&app, files.data(), (int)files.size());
        for (GFile *file : files)
            g_object_unref(file);
        EXPECT_EQ(app.open_ahead_path, nullptr);
        std::vector<std::string> paths;
        std::vector<std::string> dests;
        while (auto *r = (WorkerRequest *)g_async_queue_try_pop(app.request_queue)) {
            if (r->kind == OPEN) {
                paths.push_back(r->path);
                dests.push_back(r->dest ? r->dest : "-");
                EXPECT_EQ(r->doc_id, tab(paths.size() - 1)->doc_id);
            }
            worker_request_free(r);
        }
        std::vector<std::string> expected;
        for (guint i = 0; i < app.tabs->len; i++)
            expected.push_back(tab(i)->path);
        EXPECT_EQ(paths, expected) << "each document is opened once, in order";
        if (c.dest) {
            EXPECT_EQ(dests[0], c.dest);
        }
        g_clear_pointer(&app.goto_dest, g_free);
    }
}

/* Before the window first shows, the page the document shows is waited for
 * a while: a render a few milliseconds away is in the first frame. */
TEST_F(Opening, ThePageShownIsWaitedForBeforeTheWindowShows)
{
    app.result_queue = g_async_queue_new_full((GDestroyNotify)worker_result_free);
    open({"/tmp/ready.pdf"});
    fixture_take_queued(&app);
    DocView *view = tab(0);
    app_post_result(fixture_open_result(view->doc_id, 3), &app);

    /* Nothing more comes: the wait ends at its limit. */
    gint64 t0 = g_get_monotonic_time();
    app_take_ready_results(&app, view, 30000);
    ASSERT_TRUE(view->loaded);
    EXPECT_GE(g_get_monotonic_time() - t0, 30000);
    EXPECT_EQ(view->pages[0].surface, nullptr);

    /* The page comes from another thread 20 ms later: taken on arrival. */
    struct Render {
        AppWindow *app;
        int32_t doc_id, gen;
    } render = {&app, view->doc_id, view->render_gen};
    GThread *worker = g_thread_new("render", [](gpointer data) -> gpointer {
        auto *r = (Render *)data;
        g_usleep(20000);
        app_post_result(fixture_render_result(r->doc_id, 0, r->gen, 20, 20), r->app);
        return nullptr;
    }, &render);
    t0 = g_get_monotonic_time();
    app_take_ready_results(&app, view, 5 * G_USEC_PER_SEC);
    const gint64 waited = g_get_monotonic_time() - t0;
    g_thread_join(worker);
    EXPECT_NE(view->pages[0].surface, nullptr);
    EXPECT_LT(waited, 2 * G_USEC_PER_SEC);

    /* Drawn already: no wait. */
    t0 = g_get_monotonic_time();
    app_take_ready_results(&app, view, 5 * G_USEC_PER_SEC);
    EXPECT_LT(g_get_monotonic_time() - t0, G_USEC_PER_SEC);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_clear_pointer(&app.result_queue, g_async_queue_unref);
}

/* Before the window first shows, the results that lay out the document and
 * bring its pages are taken in order; the first of another kind (here a
 * failed open, whose message wants the window on screen) and all after it
 * wait for the main loop. */
TEST_F(Opening, ReadyResultsAreTakenBeforeTheWindowShowsUpToAnotherKind)
{
    app.result_queue = g_async_queue_new_full((GDestroyNotify)worker_result_free);
    open({"/tmp/ready.pdf", "/tmp/broken.pdf"});
    fixture_take_queued(&app);
    DocView *ready = tab(0), *broken = tab(1);

    WorkerResult *progress = worker_result_new(WORKER_RESULT_OPEN_PROGRESS, ready->doc_id);
    progress->percent = 50;
    app_post_result(progress, &app);
    app_post_result(fixture_open_result(ready->doc_id, 3), &app);
    app_take_ready_results(&app, nullptr, 0);
    ASSERT_TRUE(ready->loaded);
    EXPECT_EQ(g_async_queue_length(app.result_queue), 0);

    int32_t gen = ready->render_gen;
    WorkerResult *failed = fixture_open_result(broken->doc_id, 0);
    failed->error = g_strdup("no objects found");
    for (WorkerResult *r : {fixture_render_result(ready->doc_id, 0, gen, 20, 20), failed,
                            fixture_render_result(ready->doc_id, 1, gen, 20, 20)})
        app_post_result(r, &app);
    app_take_ready_results(&app, nullptr, 0);
    EXPECT_NE(ready->pages[0].surface, nullptr);
    EXPECT_EQ(ready->pages[1].surface, nullptr);
    EXPECT_FALSE(broken->open_failed);
    EXPECT_EQ(g_async_queue_length(app.result_queue), 2);

    /* The idle callbacks of the taken results take the rest, in order; the
     * others find nothing. */
    worker_dispatch_result(&app);
    EXPECT_TRUE(broken->open_failed);
    EXPECT_EQ(ready->pages[1].surface, nullptr);
    worker_dispatch_result(&app);
    EXPECT_NE(ready->pages[1].surface, nullptr);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_clear_pointer(&app.result_queue, g_async_queue_unref);
}
