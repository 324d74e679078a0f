/* The worker loop on a real queue and a real engine. */
#include <gtest/gtest.h>

#include "fixtures.h"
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
