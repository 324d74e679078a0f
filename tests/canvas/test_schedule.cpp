/* The scheduling pass on a fake host's queue (no worker pops it) and the
 * application of render results. */
#include "canvas_fixture.h"
#include "canvas/docview_take.h"
#include "canvas/zoom.h"

#include <string>

namespace {

class ScheduleTest : public CanvasTest {
protected:
    void push(Queued q) { fake.queue.push_back(fixture_request(q)); }

    /* The queue's content, left in place. */
    std::vector<Queued> queued() { return fake.queued(); }

    Queued render(int32_t page) { return {RENDER, view.doc_id, page, view.render_gen}; }

    /* A surface of the current generation for a page. */
    void give_surface(int32_t page)
    {
        view.pages[page].surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
        view.pages[page].surface_gen = view.render_gen;
    }

    WorkerResult *result(int32_t page, int32_t gen, int32_t width = 8, int32_t height = 6)
    {
        return fixture_render_result(view.doc_id, page, gen, width, height);
    }
};

} // namespace

TEST(Prefetch, CountsFromTheFirstVisiblePage)
{
    struct {
        double height;
        int32_t before, after;
    } cases[] = {{50, 12, 24}, {3000, 1, 4}, {0, 12, 24}, {-10, 12, 24},
                 {100, 9, 24}, {800, 2, 4}, {450, 2, 6}, {2400, 1, 4}};
    for (auto &c : cases) {
        int32_t before, after;
        schedule_prefetch_counts(c.height, &before, &after);
        EXPECT_EQ(before, c.before) << c.height;
        EXPECT_EQ(after, c.after) << c.height;
    }
}

TEST_F(ScheduleTest, FirstPassOrdersVisibleThenPrefetch)
{
    /* 800-pixel pages, no adjustment: the view is 0..800, so pages 0 and 1
     * are visible; prefetch after is 4 pages, before 2 (none exist). */
    view.render_gen = 3;
    uniform_pages(40, 600, 800);
    docview_request_visible(&view);
    EXPECT_EQ(queued(), (std::vector<Queued>{render(0), render(1), render(2), render(3),
                                             render(4), render(5)}))
        << "the page at the top of the view is served first";
    EXPECT_TRUE(view.pages[0].render_urgent && view.pages[1].render_urgent);
    EXPECT_TRUE(view.pages[5].render_requested && !view.pages[5].render_urgent);
    EXPECT_FALSE(view.pages[6].render_requested);

    EXPECT_EQ(fake.changes.back(), VIEW_CHANGED_PAGE) << "the page labels follow the pass";

    /* A second pass sends nothing more. */
    docview_request_visible(&view);
    EXPECT_EQ(queued().size(), 6u);

    /* Every request carries the view's values. */
    auto *r = fake.pop();
    ASSERT_NE(r, nullptr);
    EXPECT_FLOAT_EQ(r->zoom, 1.0f);
    EXPECT_EQ(r->rotation, 0);
    EXPECT_EQ(r->hidden_count, 0);
    worker_request_free(r);
}

TEST_F(ScheduleTest, AnUnreadablePageIsNeverAskedFor)
{
    view.render_gen = 3;
    uniform_pages(40, 600, 800);
    view.pages[1].unreadable = 1;
    view.pages[3].unreadable = 1;
    docview_request_visible(&view);
    docview_request_visible(&view);
    EXPECT_EQ(queued(), (std::vector<Queued>{render(0), render(2), render(4), render(5)}));
}

TEST_F(ScheduleTest, PassPrunesPromotesAndKeepsPrintRenders)
{
    uniform_pages(40, 600, 800);
    view.render_gen = 5;
    int32_t other = view.doc_id + 1;
    /* Page 1 waits at the back; page 30 left the window; page 4 is with the
     * worker (marked, not queued); page 3 is already current. */
    view.pages[1].render_requested = 1;
    view.pages[30].render_requested = 1;
    view.pages[30].render_urgent = 1;
    view.pages[4].render_requested = 1;
    give_surface(3);
    push({SEARCH, view.doc_id, 0, 0});
    push(render(1));
    push({RENDER, view.doc_id, 30, 4});
    push({RENDER, view.doc_id, 30, -1}); /* a print render of this document */
    push({RENDER, other, 30, 5});
    push({RENDER, view.doc_id, 2, -1});  /* a print render inside the window */

    docview_request_visible(&view);

    EXPECT_EQ(queued(), (std::vector<Queued>{render(0), render(1),
                                             {SEARCH, view.doc_id, 0, 0},
                                             {RENDER, view.doc_id, 30, -1},
                                             {RENDER, other, 30, 5},
                                             {RENDER, view.doc_id, 2, -1},
                                             render(2), render(5)}));
    EXPECT_FALSE(view.pages[30].render_requested);
    EXPECT_FALSE(view.pages[30].render_urgent);
    EXPECT_TRUE(view.pages[1].render_urgent);
    EXPECT_TRUE(view.pages[4].render_requested);
}

/* A visible page asked for as prefetch is moved to the front while it
 * waits; one the worker has taken already is not asked for again (it would
 * be drawn twice). */
TEST_F(ScheduleTest, AVisiblePageTheWorkerHasIsNotAskedForAgain)
{
    uniform_pages(40, 600, 800);
    view.render_gen = 3;
    view.pages[0].render_requested = 1; /* with the worker */
    view.pages[1].render_requested = 1; /* waiting at the back */
    push(render(2));
    push(render(1));

    docview_request_visible(&view);

    EXPECT_EQ(queued(), (std::vector<Queued>{render(1), render(2), render(3), render(4),
                                             render(5)}));
    EXPECT_TRUE(view.pages[0].render_requested && view.pages[0].render_urgent);
    EXPECT_TRUE(view.pages[1].render_urgent);
}

TEST_F(ScheduleTest, SinglePageDualAndLowMemory)
{
    view.continuous = 0;
    view.dual = 1;
    view.current_page = 20;
    uniform_pages(40, 600, 800);
    give_surface(0);
    give_surface(21);
    give_surface(39);
    fake.low_memory_mode = 1;
    docview_request_visible(&view);
    /* Pages 20 and 21 are shown; 21 is current, so only 20 is urgent; the
     * window is 18..25, and bitmaps beyond 8 more pages are dropped. */
    auto q = queued();
    ASSERT_GE(q.size(), 1u);
    EXPECT_EQ(q[0], render(20));
    EXPECT_EQ(q.size(), 1u + 4 + 2);
    EXPECT_EQ(view.pages[0].surface, nullptr);
    EXPECT_EQ(view.pages[39].surface, nullptr);
    EXPECT_NE(view.pages[21].surface, nullptr);
}

TEST_F(ScheduleTest, RenderNowAndInvalidate)
{
    uniform_pages(3, 100, 100);
    give_surface(1);
    view.pages[1].render_requested = 1;
    docview_request_render_now(&view, 1);
    EXPECT_EQ(view.pages[1].surface_gen, view.render_gen - 1);
    EXPECT_EQ(queued(), (std::vector<Queued>{render(1)}));
    docview_request_render_now(&view, 3); /* outside the pages: nothing */
    docview_request_render(&view, -1, 1);
    EXPECT_EQ(queued().size(), 1u);
}

TEST_F(ScheduleTest, RenderResults)
{
    uniform_pages(10, 100, 100);
    view.render_gen = 2;

    /* A stale generation is dropped, and its page's marks are cleared so the
     * page is asked for again. */
    view.pages[4].render_requested = 1;
    view.pages[4].render_urgent = 1;
    WorkerResult *stale = result(4, 1);
    EXPECT_EQ(docview_take_render(&view, stale), DOC_TAKEN_DROPPED);
    EXPECT_FALSE(view.pages[4].render_requested || view.pages[4].render_urgent);
    EXPECT_EQ(view.pages[4].surface, nullptr);
    worker_result_free(stale);

    /* Pages outside the document and pixel layouts that do not fit leave the
     * slots untouched. */
    view.pages[9].render_requested = 1;
    struct {
        const char *name;
        int32_t page, width, height, stride;
    } refused[] = {{"page -1", -1, 8, 6, 32},      {"page count", 10, 8, 6, 32},
                   {"stride too small", 9, 8, 6, 28}, {"stride not aligned", 9, 8, 6, 34},
                   {"zero width", 9, 0, 6, 32},       {"negative height", 9, 8, -6, 32},
                   {"stride wider than the buffer's rows", 9, 8, 6, 64}};
    for (auto &c : refused) {
        WorkerResult *r = result(c.page < 0 || c.page >= 10 ? 0 : c.page, 2);
        r->page = c.page;
        r->width = c.width;
        r->height = c.height;
        r->stride = c.stride;
        EXPECT_EQ(docview_take_render(&view, r), DOC_TAKEN_DROPPED) << c.name;
        worker_result_free(r);
        for (int p = 0; p < 10; p++)
            EXPECT_EQ(view.pages[p].surface, nullptr) << c.name;
    }

    /* An error keeps the old bitmap. */
    give_surface(5);
    view.pages[5].surface_gen = 1;
    cairo_surface_t *old = view.pages[5].surface;
    WorkerResult *failed = result(5, 2);
    failed->error = g_strdup("broken page");
    EXPECT_EQ(docview_take_render(&view, failed), DOC_TAKEN_FAILED);
    EXPECT_EQ(view.pages[5].surface, old);
    worker_result_free(failed);

    /* A current result replaces the bitmap, takes the pixels over and asks
     * for further pages. */
    view.rotation = 3;
    WorkerResult *good = result(5, 2, 8, 6);
    guint8 *pixels = good->pixels;
    EXPECT_EQ(docview_take_render(&view, good), DOC_TAKEN_APPLIED);
    EXPECT_EQ(good->pixels, nullptr);
    worker_result_free(good);
    cairo_surface_t *s = view.pages[5].surface;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(cairo_image_surface_get_data(s), pixels);
    EXPECT_EQ(cairo_image_surface_get_width(s), 8);
    EXPECT_EQ(view.pages[5].surface_rotation, 3);
    EXPECT_EQ(view.pages[5].surface_gen, 2);
    EXPECT_FALSE(queued().empty());
    EXPECT_EQ(docview_surface_bytes(&view), 8 * 4 * 6);

    /* Hidden tabs keep no bitmaps. */
    docview_evict_outside(&view, 0, -1);
    EXPECT_EQ(docview_surface_bytes(&view), 0);
}

TEST_F(ScheduleTest, AStoppedRenderIsDroppedQuietlyAndAskedForAgainWhileWanted)
{
    uniform_pages(40, 600, 800);
    view.render_gen = 2;
    for (int32_t page : {0, 30}) {
        SCOPED_TRACE(page);
        fake.discard();
        view.pages[page].render_requested = 1;
        WorkerResult *stopped = worker_result_new(WORKER_RESULT_RENDER, view.doc_id);
        stopped->page = page;
        stopped->generation = 2;
        stopped->cancelled = 1;
        EXPECT_EQ(docview_take_render(&view, stopped), DOC_TAKEN_DROPPED);
        worker_result_free(stopped);
        EXPECT_EQ(view.pages[page].surface, nullptr);
        /* The visible page is asked for again; one far out of view is not. */
        std::vector<Queued> q = queued();
        bool asked = std::find(q.begin(), q.end(), render(page)) != q.end();
        EXPECT_EQ(asked, page == 0);
        EXPECT_EQ(view.pages[page].render_requested != 0, page == 0);
    }
}

TEST_F(ScheduleTest, OnAHiDPIScreenPagesAreRenderedAndStoredInDevicePixels)
{
    view.render_gen = 3;
    uniform_pages(40, 600, 800);
    docview_request_visible(&view);
    view.pages[0].render_requested = 1; /* taken by the worker at scale 1 */
    fake.discard();

    /* The window moves to a screen of two device pixels per canvas pixel:
     * a new generation, and every page of the window asked for again at
     * twice the zoom. */
    docview_set_device_scale(&view, 2);
    EXPECT_EQ(view.render_gen, 4);
    std::vector<WorkerRequest *> asked;
    while (WorkerRequest *r = fake.pop())
        asked.push_back(r);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0]->page, 0);
    for (WorkerRequest *r : asked) {
        EXPECT_FLOAT_EQ(r->zoom, 2.0f) << "page " << r->page;
        EXPECT_EQ(r->generation, 4) << "page " << r->page;
        worker_request_free(r);
    }

    /* The render of the old scale comes back and is dropped; the new one is
     * stored with its device scale, and its bytes count in full. */
    WorkerResult *old = result(0, 3, 8, 6);
    EXPECT_EQ(docview_take_render(&view, old), DOC_TAKEN_DROPPED);
    worker_result_free(old);
    EXPECT_EQ(view.pages[0].surface, nullptr);
    WorkerResult *sharp = result(0, 4, 16, 12);
    EXPECT_EQ(docview_take_render(&view, sharp), DOC_TAKEN_APPLIED);
    worker_result_free(sharp);
    ASSERT_NE(view.pages[0].surface, nullptr);
    double sx = 0, sy = 0;
    cairo_surface_get_device_scale(view.pages[0].surface, &sx, &sy);
    EXPECT_EQ(sx, 2.0);
    EXPECT_EQ(sy, 2.0);
    EXPECT_EQ(docview_surface_bytes(&view), 16 * 4 * 12);

    /* The same scale again changes nothing; back to one device pixel, the
     * bitmap stays (stretched) until its page is drawn again. */
    fake.discard();
    docview_set_device_scale(&view, 2);
    EXPECT_EQ(view.render_gen, 4);
    EXPECT_TRUE(queued().empty());
    docview_set_device_scale(&view, 0);
    EXPECT_EQ(view.render_gen, 4) << "a scale factor below 1 is none";
    docview_set_device_scale(&view, 1);
    EXPECT_EQ(view.render_gen, 5);
    EXPECT_NE(view.pages[0].surface, nullptr);
    WorkerRequest *again = fake.pop();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->page, 0);
    EXPECT_FLOAT_EQ(again->zoom, 1.0f);
    worker_request_free(again);
}

TEST_F(ScheduleTest, OnAHiDPIScreenPrefetchAndLowMemoryCountDevicePixels)
{
    /* Pages 200 pixels high: 12 pages prefetched after the visible ones on
     * a screen of one device pixel per canvas pixel, 6 (as for pages of 400)
     * on one of two. */
    auto requested = [&] {
        int32_t n = 0;
        for (int32_t p = 0; p < view.page_count; p++)
            n += view.pages[p].render_requested != 0;
        return n;
    };
    uniform_pages(60, 150, 200);
    docview_request_visible(&view);
    const int32_t at_one = requested();
    docview_set_device_scale(&view, 2);
    EXPECT_EQ(requested(), at_one - 6);

    /* Low-memory mode keeps a quarter as many pages beyond them: 2. */
    view.continuous = 0;
    view.current_page = 20;
    uniform_pages(40, 600, 800);
    for (int32_t p : {13, 14, 15, 16, 25, 26, 27, 28})
        give_surface(p);
    fake.low_memory_mode = 1;
    docview_request_visible(&view);
    /* The window is 19..24 (one page before, four after page 20). */
    for (int32_t p : {13, 14, 15, 16, 25, 26, 27, 28})
        EXPECT_EQ(view.pages[p].surface != nullptr, p >= 17 && p <= 26) << "page " << p;
}

TEST(PageZoom, SharpUnlessAPageSideWouldPassTheCap)
{
    /* The cap is 4000 device pixels a side, for each page on its own: A4 at
     * 200 % on a screen of two device pixels per canvas pixel (a zoom of
     * 16/3) needs 4491 pixels; Letter at 100 % there, 2112. Past it, the
     * whole bitmap is of canvas pixels, of the cap a side and of 3 million
     * pixels at the most. */
    constexpr float z100 = 4.0f / 3, z200 = 8.0f / 3;
    auto area = [](double w, double h) { return (float)sqrt(ZOOM_SOFT_PAGE_AREA / (w * h)); };
    ASSERT_EQ(ZOOM_SOFT_PAGE_AREA, 3.0e6);
    struct {
        float sharp;
        double device_scale, w, h;
        float zoom;
    } cases[] = {
        {2 * z100, 2, 612, 792, 2 * z100},
        /* past the cap on a scale-2 screen: canvas pixels, the region sharp */
        {2 * z200, 2, 595, 842, area(595, 842)},
        {2 * z200, 2, 500, 792, z200},                 /* canvas pixels */
        {4 * z100, 1, 612, 792, area(612, 792)},        /* Letter at 400 % */
        {z100, 1, 612, 3200, area(612, 3200)},          /* a tall page at 100 % */
        {z100, 1, 300, 4000, 1.0f},                     /* thin: the cap */
        {4 * z100, 1, 2384, 3370, area(2384, 3370)},    /* A0 at 400 % */
        {8 * z100, 2, 2384, 3370, area(2384, 3370)},    /* and on a scale-2 screen */
        {z100, 1, 100, 100, z100},
        {(float)(4000.0 / 792), 1, 612, 792, (float)(4000.0 / 792)}, /* at the cap itself */
        {z100, 1, 0, 0, z100},
    };
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(schedule_page_zoom(c.sharp, c.device_scale, c.w, c.h), c.zoom)
            << c.sharp << " for " << c.w << " x " << c.h;
}

TEST(Region, ThePartOfThePageShownWithAMarginInWholeCanvasPixels)
{
    const double shown[4] = {100, 1000, 900, 1600}; /* 800 x 600 */
    struct {
        const char *name;
        double x, y, w, h, margin;
        int32_t device_scale;
        PixelRect want;
    } cases[] = {
        {"a page larger than the view", 0, 0, 5000, 5000, 0, 2, {200, 2000, 1800, 3200}},
        {"an eighth more each side", 0, 0, 5000, 5000, 0.125, 2, {0, 1850, 2000, 3350}},
        {"clipped to the page", 300, 1200, 200.5, 5000, 0.125, 1, {0, 0, 201, 475}},
        {"fractions outwards", 0.5, 0.25, 5000, 5000, 0, 1, {99, 999, 900, 1600}},
        {"on one device pixel", 0.5, 0.25, 5000, 5000, 0, 3, {297, 2997, 2700, 4800}},
        {"a page below the view", 0, 1700, 5000, 5000, 0, 2, {0, 0, 0, 0}},
        {"a page left of the view", -600, 0, 600, 5000, 0, 2, {0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PixelRect r = schedule_region(c.x, c.y, c.w, c.h, shown, c.margin, c.device_scale);
        EXPECT_EQ(r.x0, c.want.x0);
        EXPECT_EQ(r.y0, c.want.y0);
        EXPECT_EQ(r.x1, c.want.x1);
        EXPECT_EQ(r.y1, c.want.y1);
    }
}

/* A small page beside a huge one on a screen of two device pixels per canvas
 * pixel, at 100 %: the small one is rendered sharp, the huge one whole at the
 * cap and sharp where it is shown; the region is counted as held, kept only
 * while it is of the view's generation and zoom and shows part of the page,
 * and not asked for again after a failure until the view moves. */
TEST_F(ScheduleTest, AHugePageHoldsASoftBitmapAndASharpRegionOfWhatIsShown)
{
    const float sharp = 8.0f / 3;
    view.device_scale = 2;
    pages({{100, 100}, {612, 3200}}, 4.0f / 3);
    view.render_gen = 5;
    docview_request_visible(&view);
    std::vector<WorkerRequest *> asked;
    while (WorkerRequest *r = fake.pop())
        asked.push_back(r);
    ASSERT_EQ(asked.size(), 3u);
    /* The region first, then the two whole pages, top first. */
    EXPECT_TRUE(asked[0]->region && asked[0]->page == 1);
    EXPECT_FLOAT_EQ(asked[0]->zoom, sharp);
    EXPECT_TRUE(!asked[1]->region && asked[1]->page == 0);
    EXPECT_FLOAT_EQ(asked[1]->zoom, sharp) << "the small page is sharp";
    EXPECT_TRUE(!asked[2]->region && asked[2]->page == 1);
    EXPECT_FLOAT_EQ(asked[2]->zoom, (float)sqrt(3.0e6 / (612 * 3200)))
        << "3 million pixels over 612 x 3200 points";
    /* The view (800 x 800 without widgets) and an eighth more each way, from
     * the huge page's top, in device pixels. */
    const PageSlot &huge = view.pages[1];
    EXPECT_EQ(asked[0]->x0, 0);
    EXPECT_EQ(asked[0]->x1, 2 * ceil(huge.disp_width));
    EXPECT_EQ(asked[0]->y0, 0);
    EXPECT_EQ(asked[0]->y1, 2 * ceil(900 - huge.y));
    const int32_t region_w = (int32_t)(asked[0]->x1 - asked[0]->x0);
    const int32_t region_h = (int32_t)(asked[0]->y1 - asked[0]->y0);
    for (WorkerRequest *r : asked)
        worker_request_free(r);

    /* Nothing more while it is on its way. */
    docview_request_visible(&view);
    EXPECT_TRUE(queued().empty());

    /* A region of another generation, of another zoom, or no longer shown is
     * dropped; the one asked for is held and its bytes counted. */
    auto region = [&](int32_t gen, float zoom, int32_t x, int32_t y, int32_t w, int32_t h) {
        WorkerResult *r = result(1, gen, w, h);
        r->region = 1;
        r->zoom = zoom;
        r->region_x = x;
        r->region_y = y;
        return r;
    };
    WorkerResult *failed = region(5, sharp, 0, 0, 1, 1);
    failed->error = g_strdup("The page is too large to render at this zoom");
    WorkerResult *failed_before = region(5, sharp, 0, 64, 1, 1);
    failed_before->error = g_strdup("The page is too large to render at this zoom");
    struct {
        const char *name;
        WorkerResult *result;
        DocTaken taken;
    } results[] = {
        {"a failure, told as the page's", failed, DOC_TAKEN_FAILED},
        {"the failure of a region asked for before", failed_before, DOC_TAKEN_DROPPED},
        {"an old generation", region(4, sharp, 0, 0, region_w, region_h), DOC_TAKEN_DROPPED},
        {"an old zoom", region(5, 4.0f, 0, 0, region_w, region_h), DOC_TAKEN_DROPPED},
        {"no longer shown", region(5, sharp, 0, 2000, 64, 64), DOC_TAKEN_DROPPED},
        {"the one asked for", region(5, sharp, 0, 0, region_w, region_h), DOC_TAKEN_APPLIED},
    };
    for (auto &c : results) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(docview_take_render(&view, c.result), c.taken);
        worker_result_free(c.result);
    }
    ASSERT_NE(huge.region, nullptr);
    EXPECT_EQ(huge.region_rect.y1, region_h);
    EXPECT_TRUE(huge.render_requested) << "the whole page is still on its way";
    EXPECT_EQ(docview_surface_bytes(&view), (int64_t)region_w * 4 * region_h);
    docview_request_visible(&view);
    EXPECT_TRUE(queued().empty());

    /* The whole bitmaps: the small page's of the screen's two device pixels
     * per canvas pixel, the huge page's of fewer, stretched. */
    for (int32_t p : {0, 1}) {
        WorkerResult *whole = result(p, 5);
        whole->zoom = p == 0 ? sharp : 1.25f;
        EXPECT_EQ(docview_take_render(&view, whole), DOC_TAKEN_APPLIED);
        worker_result_free(whole);
    }
    double sx = 0, sy = 0;
    cairo_surface_get_device_scale(view.pages[0].surface, &sx, &sy);
    EXPECT_EQ(sx, 2.0);
    cairo_surface_get_device_scale(huge.surface, &sx, &sy);
    EXPECT_NEAR(sx, 1.25 / (4.0 / 3), 1e-6);
    EXPECT_EQ(sx, sy);

    /* A hidden tab keeps none; shown again, the region is asked for again. */
    docview_evict_outside(&view, 0, -1);
    EXPECT_EQ(huge.region, nullptr);
    EXPECT_EQ(docview_surface_bytes(&view), 0);
    fake.discard();
    docview_request_visible(&view);
    ASSERT_FALSE(fake.queue.empty());
    EXPECT_TRUE(fake.queue.front()->region);

    /* At 25 % the huge page fits the cap: no region is asked for, and a new
     * generation drops the one held. */
    fake.discard();
    WorkerResult *held = region(5, sharp, 0, 0, region_w, region_h);
    docview_take_render(&view, held);
    worker_result_free(held);
    ASSERT_NE(huge.region, nullptr);
    docview_set_scale(&view, 1.0f / 3);
    EXPECT_EQ(huge.region, nullptr);
    for (const WorkerRequest *r : fake.queue)
        EXPECT_FALSE(r->region) << "page " << r->page;
}

/* Paging through a huge page asks for no region at each step: the whole
 * bitmap shows while the view moves, and the region of where it stopped is
 * asked for once it has rested a tenth of a second. */
TEST_F(ScheduleTest, ARegionIsAskedForOnceTheViewRestsAfterAScroll)
{
    view.device_scale = 2;
    pages({{612, 3200}}, 4.0f / 3);
    view.scrolled_at = g_get_monotonic_time();
    docview_request_visible(&view);
    std::vector<WorkerRequest *> asked;
    while (WorkerRequest *r = fake.pop())
        asked.push_back(r);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_FALSE(asked[0]->region) << "the whole page only, while the view moves";
    worker_request_free(asked[0]);

    const gint64 deadline = view.scrolled_at + G_USEC_PER_SEC;
    while (fake.queue.empty() && g_get_monotonic_time() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(2000);
    }
    ASSERT_EQ(fake.queue.size(), 1u);
    EXPECT_TRUE(fake.queue.front()->region);
    EXPECT_GE(g_get_monotonic_time() - view.scrolled_at, 100000);
}

TEST(LowMemory, TheMarginOfKeptPagesShrinksWithTheDeviceScale)
{
    struct {
        int32_t device_scale, margin;
    } cases[] = {{1, 8}, {2, 2}, {3, 1}, {4, 1}, {0, 8}, {-2, 8}, {1000, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(schedule_low_memory_margin(c.device_scale), c.margin) << c.device_scale;
}

TEST_F(ScheduleTest, APageTooLargeToDrawLosesItsBitmapAndIsTriedOnceInEachNewGeneration)
{
    uniform_pages(40, 600, 800);
    view.render_gen = 2;
    give_surface(0);
    view.pages[0].surface_gen = 1;
    view.pages[0].render_requested = 1;
    view.pages[0].render_since = 1000;
    WorkerResult *r = worker_result_new(WORKER_RESULT_RENDER, view.doc_id);
    r->page = 0;
    r->generation = 2;
    r->error = g_strdup("The page is too large to draw");
    r->too_large = 1;
    EXPECT_EQ(docview_take_render(&view, r), DOC_TAKEN_FAILED);
    worker_result_free(r);
    /* Its place says why instead of showing an older bitmap or that it is
     * still being drawn. */
    EXPECT_EQ(view.pages[0].surface, nullptr);
    EXPECT_EQ(view.pages[0].too_large, 1);
    EXPECT_FALSE(
        schedule_still_drawing(&view.pages[0], 1000 + 10 * schedule_still_drawing_after_us));

    fake.discard();
    docview_request_visible(&view);
    std::vector<Queued> q = queued();
    EXPECT_EQ(std::find(q.begin(), q.end(), render(0)), q.end());
    EXPECT_NE(std::find(q.begin(), q.end(), render(1)), q.end());

    /* Another zoom, or another screen, is a new generation: the page is asked
     * for once more, still marked until it is drawn. */
    for (int step = 0; step < 2; step++) {
        SCOPED_TRACE(step == 0 ? "a zoom" : "a device scale");
        fake.discard();
        if (step == 0)
            docview_set_scale(&view, 2.0f);
        else
            docview_set_device_scale(&view, 2);
        q = queued();
        ASSERT_NE(std::find(q.begin(), q.end(), render(0)), q.end());
        EXPECT_EQ(view.pages[0].too_large, 1);
        WorkerResult *again = worker_result_new(WORKER_RESULT_RENDER, view.doc_id);
        again->page = 0;
        again->generation = view.render_gen;
        again->error = g_strdup("The page is too large to draw");
        again->too_large = 1;
        docview_take_render(&view, again);
        worker_result_free(again);
        fake.discard();
        docview_request_visible(&view);
        q = queued();
        EXPECT_EQ(std::find(q.begin(), q.end(), render(0)), q.end()) << "asked twice";
    }
    /* Drawn at last: no longer marked. */
    docview_set_scale(&view, 1.0f);
    WorkerResult *drawn = result(0, view.render_gen);
    EXPECT_EQ(docview_take_render(&view, drawn), DOC_TAKEN_APPLIED);
    worker_result_free(drawn);
    EXPECT_EQ(view.pages[0].too_large, 0);
}

TEST(StillDrawing, APagePendingForAWhileWithoutABitmapSaysSo)
{
    const gint64 after = schedule_still_drawing_after_us;
    cairo_surface_t *bitmap = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
    struct {
        const char *what;
        int32_t requested;
        bool has_bitmap;
        int32_t unreadable;
        gint64 waited;
        bool says;
    } cases[] = {
        {"pending long enough", 1, false, 0, after, true},
        {"pending not yet long enough", 1, false, 0, after - 1, false},
        {"not pending", 0, false, 0, 10 * after, false},
        {"an older bitmap shown meanwhile", 1, true, 0, 10 * after, false},
        {"unreadable", 1, false, 1, 10 * after, false},
    };
    for (auto &c : cases) {
        PageSlot slot = {};
        slot.render_requested = c.requested;
        slot.surface = c.has_bitmap ? bitmap : nullptr;
        slot.unreadable = c.unreadable;
        slot.render_since = 1000;
        EXPECT_EQ(schedule_still_drawing(&slot, 1000 + c.waited), c.says) << c.what;
    }
    cairo_surface_destroy(bitmap);
}
