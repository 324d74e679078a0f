/* The engine's memory budget: its counting, its refusals, and a page whose
 * image decodes to a bitmap larger than the budget. */
#include <gtest/gtest.h>

#include "fixtures_docs.h"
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

double seconds_since(gint64 start)
{
    return (double)(g_get_monotonic_time() - start) / G_USEC_PER_SEC;
}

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
    const std::string path = fixture_doc_jbig2_bomb_pdf();
    WorkerHarness worker;
    worker.push_open(1, path);
    worker.start();
    ASSERT_NE(worker.wait_for([](const WorkerResult *r) { return r->kind == WORKER_RESULT_OPEN; },
                              30),
              nullptr);
    const size_t before = engine_budget_live();
    engine_budget_reset_peak();
    WorkerRequest *render = worker_request_new(RENDER, 1);
    render->zoom = 1.0f;
    gint64 start = g_get_monotonic_time();
    worker.push(render);
    WorkerResult *page = worker.wait_for(
        [](const WorkerResult *r) { return r->kind == WORKER_RESULT_RENDER; }, 30);
    double took = seconds_since(start);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->too_large, 1);
    EXPECT_STREQ(page->error, "The page is too large to draw");
    EXPECT_EQ(page->pixels, nullptr);
    EXPECT_LT(took, 1.0);
    EXPECT_LT(engine_budget_peak(), ENGINE_BUDGET_BYTES);
    EXPECT_LT(engine_budget_live(), before + (16u << 20));
    printf("[ figures  ] bomb refused after %.3f s; engine peak %.1f MiB, %.1f MiB held after\n",
           took, engine_budget_peak() / 1048576.0, engine_budget_live() / 1048576.0);
    worker.quit();
}
