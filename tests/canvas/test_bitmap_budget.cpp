/* The budget of page bitmaps: which bitmaps go when the views together hold
 * more than it, and the views' release of them. */
#include "canvas_fixture.h"

#include "common/pixel_buffer.h"

#include <string>

namespace {

// Checks how page bitmaps are held within a memory budget, from the rule to its effect. The plain
// tests give the rule a list of held bitmaps and compare which ones it releases, and in which
// order. The fixture tests put small bitmaps on the pages of a view and look at what remains after
// a release, including sharp regions and a page being edited. The last two follow the call to the
// owner that comes with scheduling, and the spare buffers that released bitmaps turn into.
constexpr int64_t MIB = 1024 * 1024;

/* A page bitmap of one view with its kept pages, as the rule sees it. */
HeldBitmap held(int32_t view, int32_t page, int64_t bytes, int32_t keep_first, int32_t keep_last,
                bool pinned = false)
{
    // The kept pages run from keep_first to keep_last, both included. A last page below the first,
    // as in 0 to -1, means that the view keeps none.
    return {view, page, bytes, keep_first, keep_last, pinned};
}

class BitmapBudgetTest : public CanvasTest {
protected:
    /* A bitmap of the current generation on every page. */
    void give_all_surfaces()
    {
        // A 4 x 4 bitmap with four bytes a pixel takes 64 bytes, which the budgets in the tests
        // below are multiples of.
        for (int32_t p = 0; p < view.page_count; p++) {
            view.pages[p].surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
            view.pages[p].surface_gen = view.render_gen;
        }
    }

    std::vector<int32_t> pages_with_bitmaps()
    {
        // Pages come out in ascending order, so the result can be compared with a plain list.
        std::vector<int32_t> out;
        for (int32_t p = 0; p < view.page_count; p++)
            if (view.pages[p].surface)
                out.push_back(p);
        return out;
    }
};

} // namespace

TEST(BitmapBudget, DefaultIsTheSmallerOf48MiBAndAnEighthOfMemory)
{
    // 384 MiB is the turning point, an eighth of it being exactly 48 MiB, and 383 MiB falls just
    // below. A size of 0 or less says nothing about the memory, so the full 48 MiB applies.
    struct {
        int64_t physical, budget;
    } cases[] = {{24 * 1024 * MIB, 48 * MIB}, {384 * MIB, 48 * MIB}, {383 * MIB, 383 * MIB / 8},
                 {128 * MIB, 16 * MIB},       {0, 48 * MIB},         {-1, 48 * MIB}};
    for (const auto &c : cases)
        EXPECT_EQ(schedule_bitmap_budget(c.physical), c.budget) << c.physical;
}

TEST(BitmapBudget, ReleasesTheFarthestFromTheKeptPagesUntilTheRestFits)
{
    // Distance is counted to the nearer end of the kept pages. With 10 to 12 kept, page 30 is 18
    // away, page 0 is 10, page 20 is 8 and page 5 is 5. Five bitmaps of 10 against a budget of 30
    // lose pages 30 and 0, and then the rest fits exactly.
    struct Case {
        const char *what;
        std::vector<HeldBitmap> held;
        int64_t budget;
        std::vector<std::pair<int32_t, int32_t>> released; /* view, page, in order */
    } cases[] = {
        {"all fit", {held(0, 0, 10, 0, 1), held(0, 7, 10, 0, 1)}, 20, {}},
        {"farthest first, stopping once under",
         {held(0, 0, 10, 10, 12), held(0, 5, 10, 10, 12), held(0, 11, 10, 10, 12),
          held(0, 20, 10, 10, 12), held(0, 30, 10, 10, 12)},
         30,
         {{0, 30}, {0, 0}}},
        {"distance counts, not size",
         {held(0, 0, 10, 0, 0), held(0, 5, 100, 0, 0), held(0, 9, 5, 0, 0)},
         110,
         {{0, 9}}},
        {"kept pages stay though they alone pass the budget",
         {held(0, 0, 10, 0, 1), held(0, 1, 10, 0, 1), held(0, 5, 10, 0, 1), held(0, 9, 10, 0, 1)},
         10,
         {{0, 9}, {0, 5}}},
        {"a pinned page stays however far",
         {held(0, 10, 10, 10, 10), held(0, 50, 10, 10, 10, true), held(0, 40, 10, 10, 10)},
         20,
         {{0, 40}}},
        {"across views, each page against its own view's kept pages",
         {held(0, 0, 10, 0, 0), held(0, 3, 10, 0, 0), held(1, 100, 10, 100, 100),
          held(1, 80, 10, 100, 100), held(1, 90, 10, 100, 100)},
         30,
         {{1, 80}, {1, 90}}},
        {"equal distances go in the order held",
         {held(0, 5, 10, 10, 10), held(0, 10, 10, 10, 10), held(0, 15, 10, 10, 10)},
         20,
         {{0, 5}}},
        {"a view with no kept pages loses all", {held(0, 0, 10, 0, -1), held(0, 1, 10, 0, -1)},
         0,
         {{0, 1}, {0, 0}}},
    };
    for (const Case &c : cases) {
        std::vector<std::pair<int32_t, int32_t>> released;
        for (size_t i : schedule_budget_release(c.held, c.budget)) {
            // The rule answers with indexes into the list it was given. A bad one must stop the
            // test before it is used below.
            ASSERT_LT(i, c.held.size()) << c.what;
            released.push_back({c.held[i].view, c.held[i].page});
        }
        EXPECT_EQ(released, c.released) << c.what;
    }
}

TEST_F(BitmapBudgetTest, ViewsKeepTheirWindowAndTheNearestPagesWithinTheBudget)
{
    /* 800-pixel pages and no adjustment: pages 0 and 1 are visible and 0..5
     * kept; every bitmap is 64 bytes, and the budget holds ten. */
    uniform_pages(40, 600, 800);
    give_all_surfaces();
    view.edited_form_page = 30;
    DocView *views[] = {&view};
    // The window of six pages and the edited page 30 take seven of the ten places. The remaining
    // three go to the pages nearest to the window, 6 to 8.
    docview_release_over_budget(views, 1, 10 * 64);
    EXPECT_EQ(pages_with_bitmaps(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 30}));
    EXPECT_EQ(docview_surface_bytes(&view), 10 * 64);

    // A budget of 0 cannot be met. The seven protected bitmaps remain and the total stays above
    // it.
    docview_release_over_budget(views, 1, 0);
    EXPECT_EQ(pages_with_bitmaps(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 30}))
        << "the window and the page being edited stay";
}

/* A sharp region of part of a page counts in the budget as a bitmap of its
 * page: the one of a shown page is kept, the one of a page far away goes. */
TEST_F(BitmapBudgetTest, RegionsCountAndAreReleasedByTheirPagesPlace)
{
    uniform_pages(40, 600, 800);
    give_all_surfaces();
    // A region of 16 x 10 pixels takes 640 bytes, as much as ten of the page bitmaps.
    for (int32_t p : {1, 30})
        view.pages[p].region = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 10);
    EXPECT_EQ(docview_surface_bytes(&view), 40 * 64 + 2 * 640);
    DocView *views[] = {&view};
    // Room for ten page bitmaps and one region. Page 30 loses both its bitmap and its region
    // because of its distance, while the region of page 1 stays in spite of its size.
    docview_release_over_budget(views, 1, 10 * 64 + 640);
    EXPECT_EQ(pages_with_bitmaps(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_NE(view.pages[1].region, nullptr);
    EXPECT_EQ(view.pages[30].region, nullptr);
    EXPECT_EQ(docview_surface_bytes(&view), 10 * 64 + 640);
}

TEST_F(BitmapBudgetTest, EachSchedulingPassAsksTheOwnerToKeepTheBudget)
{
    // The host's callback is a plain function pointer, so the lambda cannot capture and has to
    // count in a static variable. That keeps its value if the test is run again, hence the reset
    // below.
    static int asked;
    asked = 0;
    fake.host.keep_bitmaps_under_budget = [](void *) { asked++; };
    uniform_pages(40, 600, 800);
    docview_request_visible(&view);
    EXPECT_EQ(asked, 1);
    fixture_take(&view, fixture_render_result(view.doc_id, 3, view.render_gen, 8, 6));
    EXPECT_EQ(asked, 2) << "a stored render schedules again and so asks again";
}

TEST_F(BitmapBudgetTest, ReleasedBitmapsBecomeSparesThatTheBudgetCounts)
{
    /* 64 KiB bitmaps, a budget of twenty, of which the spares get half. */
    constexpr int32_t SIDE = 128;
    constexpr int64_t BITMAP = SIDE * SIDE * 4;
    // Static for the callback below, which cannot capture and so reaches the budget and the view
    // only this way.
    static int64_t budget;
    static DocView *views[1];
    budget = 20 * BITMAP;
    views[0] = &view;
    // Up to ten bitmaps' worth of released memory may be kept for reuse.
    pixel_buffer_set_spare_limit((size_t)schedule_spare_limit(budget));
    fake.host.keep_bitmaps_under_budget = [](void *) {
        docview_release_over_budget(views, 1, budget);
    };
    uniform_pages(40, 600, 800);
    for (int32_t p = 0; p < view.page_count; p++) {
        fixture_take(&view, fixture_render_result(view.doc_id, p, view.render_gen, SIDE, SIDE));
        // Checked after every page, with both amounts added. A release that merely turned bitmaps
        // into spares without counting them would pass the budget here.
        EXPECT_LE(docview_surface_bytes(&view) + (int64_t)pixel_buffer_spare_bytes(), budget)
            << "after page " << p;
    }
    size_t spares = pixel_buffer_spare_bytes();
    EXPECT_GT(spares, 0u) << "the bitmaps released are kept as spares";
    // Asks for exactly the size of the released bitmaps, so a spare fits and the spare bytes fall.
    uint8_t *next = pixel_buffer_new(BITMAP);
    EXPECT_LT(pixel_buffer_spare_bytes(), spares) << "the next bitmap of their size takes one";
    pixel_buffer_free(next);
    // The spare limit belongs to no view and would outlast this test, so it goes back to 0 for the
    // ones that follow.
    pixel_buffer_set_spare_limit(0);
}
