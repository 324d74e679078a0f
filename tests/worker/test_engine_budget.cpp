/* The engine's memory budget: its counting, its refusals, and pages whose
 * images decode to more than the budget. */
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include "fixtures_docs.h"
#include "fixtures_text.h"
#include "worker/engine_budget.h"
#include "worker/worker_harness.h"
#include "worker/worker_private.h"

namespace {

/* A context on the budget, dropped at the end of the scope; the budget is
 * set back too. */
struct BudgetContext {
    fz_context *ctx = engine_budget_new_context(16u << 20, FZ_VERSION);
    ~BudgetContext()
    {
        fz_drop_context(ctx);
        engine_budget_set_limit(0);
    }
};

/* Sets the budget back at the end of the scope. */
struct BudgetLimitRestore {
    ~BudgetLimitRestore() { engine_budget_set_limit(0); }
};

double seconds_since(gint64 start)
{
    return (double)(g_get_monotonic_time() - start) / G_USEC_PER_SEC;
}

/* The process's resident memory, or its peak, in bytes (VmRSS or VmHWM). */
size_t process_memory(const char *field)
{
    g_autofree char *status = nullptr;
    if (!g_file_get_contents("/proc/self/status", &status, nullptr, nullptr))
        return 0;
    const char *line = strstr(status, field);
    return line ? (size_t)g_ascii_strtoull(line + strlen(field) + 1, nullptr, 10) << 10 : 0;
}

/* Starts the process's peak of resident memory afresh at what it holds now. */
void reset_process_peak()
{
    if (FILE *f = fopen("/proc/self/clear_refs", "w")) {
        fputs("5", f);
        fclose(f);
    }
}

/* What drawing page 0 of a document at 100 % posted, how long it took, what
 * the budget held at most meanwhile and what it held after, and how far
 * the process's resident memory rose above what it held before. */
struct FirstPage {
    WorkerHarness worker;
    WorkerResult *page = nullptr;
    double seconds = 0;
    size_t budget_before = 0;
    size_t process_rise = 0;

    explicit FirstPage(const std::string &path)
    {
        worker.push_open(1, path);
        worker.start();
        if (!worker.wait_for([](const WorkerResult *r) { return r->kind == WORKER_RESULT_OPEN; },
                             30))
            return;
        budget_before = engine_budget_live();
        engine_budget_reset_peak();
        reset_process_peak();
        const size_t resident = process_memory("VmRSS:");
        WorkerRequest *render = worker_request_new(RENDER, 1);
        render->zoom = 1.0f;
        gint64 start = g_get_monotonic_time();
        worker.push(render);
        page = worker.wait_for(
            [](const WorkerResult *r) { return r->kind == WORKER_RESULT_RENDER; }, 60);
        seconds = seconds_since(start);
        const size_t peak = process_memory("VmHWM:");
        process_rise = peak > resident ? peak - resident : 0;
    }
    ~FirstPage() { worker.quit(); }

    /* The page failed within max_seconds as too large to draw, and the
     * budget held everything back. */
    void expect_refused_at_once(double max_seconds = 1.0) const
    {
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->too_large, 1);
        EXPECT_STREQ(page->error, "The page is too large to draw");
        EXPECT_EQ(page->pixels, nullptr);
        EXPECT_LT(seconds, max_seconds);
        EXPECT_LT(engine_budget_peak(), ENGINE_BUDGET_BYTES);
        EXPECT_LT(engine_budget_live(), budget_before + (16u << 20));
        printf("[ figures  ] bomb refused after %.3f s; engine peak %.1f MiB, %.1f MiB held "
               "after; process rose by %.1f MiB\n",
               seconds, engine_budget_peak() / 1048576.0, engine_budget_live() / 1048576.0,
               process_rise / 1048576.0);
    }
};

} // namespace

TEST(EngineBudget, CountsLiveBytesAndRefusesWhatPassesTheLimit)
{
    BudgetContext b;
    ASSERT_NE(b.ctx, nullptr);
    engine_budget_set_limit(engine_budget_live() + (64u << 20));
    engine_budget_take_refusals();
    const size_t before = engine_budget_live();

    void *block = fz_malloc_no_throw(b.ctx, 10u << 20);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(engine_budget_live(), before + (10u << 20));
    block = fz_realloc_no_throw(b.ctx, block, 30u << 20);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(engine_budget_live(), before + (30u << 20));
    /* Growing past the limit fails and keeps the block as it was. */
    EXPECT_EQ(fz_realloc_no_throw(b.ctx, block, 80u << 20), nullptr);
    EXPECT_EQ(engine_budget_live(), before + (30u << 20));
    EXPECT_EQ(fz_malloc_no_throw(b.ctx, 40u << 20), nullptr);
    EXPECT_EQ(engine_budget_take_refusals(), 2);
    EXPECT_EQ(engine_budget_take_refusals(), 0);

    /* The engine asks again for what was refused once it has emptied its
     * store: a success then makes up for the refusal. */
    EXPECT_EQ(fz_malloc_no_throw(b.ctx, 40u << 20), nullptr);
    fz_free(b.ctx, block);
    EXPECT_EQ(engine_budget_live(), before);
    void *again = fz_malloc_no_throw(b.ctx, 40u << 20);
    EXPECT_NE(again, nullptr);
    fz_free(b.ctx, again);
    EXPECT_EQ(engine_budget_take_refusals(), 0);
}

TEST(EngineBudget, ClonedContextsShareTheBudgetAcrossThreads)
{
    BudgetContext b;
    ASSERT_NE(b.ctx, nullptr);
    const size_t before = engine_budget_live();
    fz_context *clones[4];
    GThread *threads[4];
    for (int i = 0; i < 4; i++) {
        clones[i] = fz_clone_context(b.ctx);
        ASSERT_NE(clones[i], nullptr);
        threads[i] = g_thread_new("budget", [](gpointer data) -> gpointer {
            auto *ctx = (fz_context *)data;
            for (int n = 0; n < 20000; n++)
                fz_free(ctx, fz_malloc_no_throw(ctx, 1 + n % 4096));
            return nullptr;
        }, clones[i]);
    }
    for (int i = 0; i < 4; i++) {
        g_thread_join(threads[i]);
        fz_drop_context(clones[i]);
    }
    EXPECT_EQ(engine_budget_live(), before);
}

/* A page whose image asks for a bitmap of 1.25 GB: the allocation fails at
 * once, the page says it is too large to draw, and the memory returns. */
TEST(EngineBudget, AJbig2BombFailsAtOnceAsTooLargeToDraw)
{
    FirstPage bomb(fixture_doc_jbig2_bomb_pdf());
    bomb.expect_refused_at_once();
}

/* The JPEG 2000 decoder allocates through the engine too: a codestream of a
 * few dozen bytes whose one tile needs 1.6 GB is refused by the budget
 * before the process takes that memory; an ordinary one still draws. */
TEST(EngineBudget, AJpxBombFailsAtOnceAsTooLargeToDrawAndAPlainJpxDraws)
{
    {
        /* The decoder first sets up the tile's 98,000 code-blocks (0.3 s). */
        FirstPage bomb(fixture_doc_jpx_pdf(20000, 20000));
        bomb.expect_refused_at_once(2.0);
        EXPECT_LT(bomb.process_rise, (size_t)256 << 20);
    }
    FirstPage plain(fixture_doc_jpx_pdf(300, 200));
    ASSERT_NE(plain.page, nullptr);
    EXPECT_EQ(plain.page->error, nullptr);
    EXPECT_EQ(plain.page->too_large, 0);
    ASSERT_NE(plain.page->pixels, nullptr);
    /* The image covers the page: mid-gray in the middle of the bitmap. */
    const guint8 *middle = plain.page->pixels +
                           (size_t)plain.page->stride * (plain.page->height / 2) +
                           4 * (plain.page->width / 2);
    EXPECT_NEAR(middle[0], 128, 2);
    EXPECT_NEAR(middle[1], 128, 2);
    EXPECT_NEAR(middle[2], 128, 2);
}

/* Search, selection and copy say when the budget could not hold a page's
 * text, instead of answering with part of it: with the budget a little
 * above what the engine holds, a page of 56,000 characters is refused and
 * a page of one word is read. */
TEST(EngineBudget, TextPastTheBudgetIsSaidToBeTooLargeBySearchSelectAndCopy)
{
    const std::string path = fixture_text_pdf(
        "much-text.pdf", {fixture_text_rows("quartz", 40, 200, 10, 10, 3.8), {{72, 100, "quartz"}}},
        3);
    BudgetLimitRestore restore;
    WorkerHarness worker;
    worker.push_open(1, path);
    worker.start();
    ASSERT_NE(worker.wait_for([](const WorkerResult *r) { return r->kind == WORKER_RESULT_OPEN; },
                              30),
              nullptr);
    auto copy = [&](int32_t page) {
        WorkerRequest *r = worker_request_new(COPY, 1);
        r->page = page, r->x0 = 0, r->y0 = 0, r->x1 = 612, r->y1 = 792;
        worker.push(r);
        return worker.wait_for(
            [page](const WorkerResult *r) {
                return r->kind == WORKER_RESULT_COPY && r->page == page;
            },
            30);
    };
    /* Within the budget as ever, the long page is copied whole. */
    const WorkerResult *whole = copy(0);
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(whole->text, nullptr);
    EXPECT_GT(strlen(whole->text), 50000u);
    EXPECT_EQ(whole->too_large, 0);

    engine_budget_set_limit(engine_budget_live() + (1u << 20));
    const WorkerResult *small = copy(1);
    ASSERT_NE(small, nullptr);
    EXPECT_STREQ(small->text, "quartz");
    EXPECT_EQ(small->too_large, 0);
    EXPECT_EQ(small->error, nullptr);

    const WorkerResult *refused = copy(0);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->too_large, 1);
    EXPECT_EQ(refused->text, nullptr);
    EXPECT_STREQ(refused->error, "The page's text is too large to copy");

    WorkerRequest *select = worker_request_new(SELECT, 1);
    select->page = 0, select->select_serial = 7, select->x1 = 612, select->y1 = 792;
    worker.push(select);
    const WorkerResult *selected = worker.wait_for(
        [](const WorkerResult *r) { return r->kind == WORKER_RESULT_SELECT; }, 30);
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->too_large, 1);
    EXPECT_STREQ(selected->error, "The page's text is too large to select");

    /* The search goes on past the refused page and answers it, hits or
     * not, as too large; the page read whole is answered as ever. */
    WorkerRequest *search = worker_request_new(SEARCH, 1);
    search->search_text = g_strdup("quartz");
    search->search_id = 5;
    worker.push(search);
    ASSERT_NE(worker.wait_for(
                  [](const WorkerResult *r) {
                      return r->kind == WORKER_RESULT_SEARCH_HITS && r->page < 0;
                  },
                  30),
              nullptr);
    std::vector<int32_t> refused_pages, pages;
    for (const WorkerResult *r : worker.results_of(WORKER_RESULT_SEARCH_HITS)) {
        if (r->page >= 0)
            (r->too_large ? refused_pages : pages).push_back(r->page);
    }
    EXPECT_EQ(refused_pages, std::vector<int32_t>{0});
    EXPECT_EQ(pages, std::vector<int32_t>{1});
}
