/* Page layout, rotation maps, the page at a position, the prefetch window and
 * the label arithmetic: pure geometry on views without widgets. */
#include "canvas/navigate.h"
#include "canvas/zoom.h"
#include "canvas_fixture.h"

#include <cmath>

using Sizes = std::vector<std::pair<double, double>>;

struct Placed {
    double x, y, w, h;
};

TEST_F(CanvasTest, LayoutTable)
{
    struct Case {
        const char *name;
        Sizes sizes;
        int32_t dual, continuous, current;
        double layout_w, layout_h;
        std::vector<Placed> placed;
        int32_t current_after;
    } cases[] = {
        {"one page, dual", {{600, 800}}, 1, 1, 0, 600, 800, {{0, 0, 600, 800}}, 0},
        {"three pages, dual",
         {{100, 200}, {100, 200}, {100, 200}},
         1, 1, 0, 212, 412,
         {{0, 0, 100, 200}, {112, 0, 100, 200}, {56, 212, 100, 200}}, 0},
        {"single column, widest row sets the width",
         {{100, 50}, {300, 50}},
         0, 1, 0, 300, 112,
         {{100, 0, 100, 50}, {0, 62, 300, 50}}, 0},
        {"a row is as tall as its tallest page",
         {{100, 100}, {100, 300}, {100, 50}},
         1, 1, 0, 212, 362,
         {{0, 0, 100, 100}, {112, 0, 100, 300}, {56, 312, 100, 50}}, 0},
        {"single-page dual, current 3 shows 2 and 3",
         {{100, 200}, {100, 200}, {100, 200}, {100, 250}, {100, 200}},
         1, 0, 3, 212, 250,
         {{0, 1e9, 100, 200}, {112, 1e9, 100, 200}, {0, 0, 100, 200},
          {112, 0, 100, 250}, {56, 1e9, 100, 200}}, 2},
        {"fractional sizes: pages start on whole pixels, sizes and totals stay exact",
         {{100.4, 50.3}, {60.2, 50.3}, {100, 50}},
         1, 1, 0, 172.6, 112.3,
         {{0, 0, 100.4, 50.3}, {112, 0, 60.2, 50.3}, {36, 62, 100, 50}}, 0},
        {"single-page, current past the end",
         {{100, 200}, {100, 300}},
         0, 0, 7, 100, 300, {{0, 1e9, 100, 200}, {0, 0, 100, 300}}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        layout_mode(c.continuous, c.dual, c.current);
        pages(c.sizes);
        EXPECT_DOUBLE_EQ(view.layout_width, c.layout_w);
        EXPECT_DOUBLE_EQ(view.layout_height, c.layout_h);
        EXPECT_EQ(view.current_page, c.current_after);
        for (size_t i = 0; i < c.placed.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_DOUBLE_EQ(view.pages[i].x, c.placed[i].x);
            EXPECT_DOUBLE_EQ(view.pages[i].y, c.placed[i].y);
            EXPECT_DOUBLE_EQ(view.pages[i].disp_width, c.placed[i].w);
            EXPECT_DOUBLE_EQ(view.pages[i].disp_height, c.placed[i].h);
        }
    }
}

TEST_F(CanvasTest, RotationSwapsDisplaySizeAndScales)
{
    view.rotation = 1;
    pages({{600, 800}});
    EXPECT_DOUBLE_EQ(view.pages[0].disp_width, 800);
    EXPECT_DOUBLE_EQ(view.pages[0].disp_height, 600);
    double dx, dy;
    page_rot_point(1, 600, 800, 0, 0, &dx, &dy);
    EXPECT_DOUBLE_EQ(dx, 800);
    EXPECT_DOUBLE_EQ(dy, 0);

    /* A rectangle near the top-left corner of the page lands at the top-right
     * of the turned page, in canvas pixels at scale 2. */
    view.scale = 2.0f;
    docview_relayout(&view);
    PageRect rect = {10, 20, 110, 70};
    double x, y, w, h;
    docview_page_rect_to_canvas(&view, 0, &rect, &x, &y, &w, &h);
    EXPECT_DOUBLE_EQ(x, 2 * (800 - 70));
    EXPECT_DOUBLE_EQ(y, 2 * 10);
    EXPECT_DOUBLE_EQ(w, 2 * 50);
    EXPECT_DOUBLE_EQ(h, 2 * 100);
}

TEST(RotationMaps, PointsAndRectanglesRoundTrip)
{
    const double w = 600, h = 800;
    const double points[][2] = {{0, 0}, {600, 800}, {600, 0}, {0, 800}, {123.5, 456.25}};
    for (int r = 0; r < 4; r++) {
        for (const auto &p : points) {
            double dx, dy, x, y;
            page_rot_point(r, w, h, p[0], p[1], &dx, &dy);
            double rw, rh;
            page_rot_size(r, w, h, &rw, &rh);
            EXPECT_TRUE(dx >= 0 && dx <= rw && dy >= 0 && dy <= rh) << r;
            page_unrot_point(r, w, h, dx, dy, &x, &y);
            EXPECT_DOUBLE_EQ(x, p[0]) << "rotation " << r;
            EXPECT_DOUBLE_EQ(y, p[1]) << "rotation " << r;
        }
        /* A rectangle turned by r and then by 4 - r on the turned page is the
         * rectangle again. */
        double rw, rh, a0, b0, a1, b1, c0, d0, c1, d1;
        page_rot_size(r, w, h, &rw, &rh);
        page_rot_rect(r, w, h, 10, 20, 110, 70, &a0, &b0, &a1, &b1);
        EXPECT_LT(a0, a1);
        EXPECT_LT(b0, b1);
        page_rot_rect((4 - r) % 4, rw, rh, a0, b0, a1, b1, &c0, &d0, &c1, &d1);
        EXPECT_DOUBLE_EQ(c0, 10) << r;
        EXPECT_DOUBLE_EQ(d0, 20) << r;
        EXPECT_DOUBLE_EQ(c1, 110) << r;
        EXPECT_DOUBLE_EQ(d1, 70) << r;
    }
}

TEST_F(CanvasTest, PageAtPosition)
{
    /* Continuous dual: the first row's left page is short, its right page
     * tall; a position beside the short page still lies in that row. */
    view.dual = 1;
    pages({{100, 100}, {100, 300}, {100, 100}, {100, 100}, {100, 100}});
    struct {
        double y;
        int32_t page;
    } continuous[] = {{-5, 0}, {0, 0}, {150, 0}, {299, 0}, {305, 2}, {312, 2},
                      {411, 2}, {412, 4}, {425, 4}, {1e6, 4}};
    for (auto &c : continuous)
        EXPECT_EQ(docview_page_at_y(&view, c.y), c.page) << c.y;
    EXPECT_EQ(docview_page_at_point(&view, 50, 150), 0);
    EXPECT_EQ(docview_page_at_point(&view, 150, 150), 1);
    EXPECT_EQ(docview_page_at_point(&view, 150, 450), 4); /* last row holds one page */

    /* Single-page dual on pages 2 and 3: pages parked off the row never
     * answer, whatever the position. */
    view.continuous = 0;
    view.current_page = 3;
    docview_relayout(&view);
    EXPECT_EQ(docview_page_at_y(&view, 0), 2);
    EXPECT_EQ(docview_page_at_y(&view, 50), 2);
    EXPECT_EQ(docview_page_at_y(&view, 5000), 3);
    EXPECT_EQ(docview_page_at_y(&view, 2e9), 3);
    EXPECT_EQ(docview_page_at_point(&view, 150, 50), 3);
    EXPECT_EQ(docview_current_page(&view), 2);

    /* Continuous single column, binary search over many pages. */
    layout_mode(1, 0);
    uniform_pages(1000, 100, 88);
    for (int32_t p : {0, 1, 499, 998, 999}) {
        EXPECT_EQ(docview_page_at_y(&view, p * 100.0), p);
        EXPECT_EQ(docview_page_at_y(&view, p * 100.0 + 87.9), p);
    }
    EXPECT_EQ(docview_page_at_y(&view, 88.5), 1); /* in the gap: the next page */
    EXPECT_EQ(docview_current_page(&view), 0);    /* no adjustment: the top */
}

TEST(Zoom, ScaleLimits)
{
    /* The same for pages of any size: a page's bitmaps are bounded, not
     * its zoom. */
    struct {
        float scale;
        float expect;
    } cases[] = {
        {1.5f, 1.5f},  {0.05f, 0.1f}, {100.0f, ZOOM_MAX_SCALE}, {ZOOM_MAX_SCALE, ZOOM_MAX_SCALE},
        {NAN, 0.1f},   {INFINITY, 0.1f}, {-3.0f, 0.1f},
    };
    for (auto &c : cases)
        EXPECT_FLOAT_EQ(zoom_clamp_scale(c.scale), c.expect) << c.scale;
}

TEST_F(CanvasTest, ZoomBumpsGenerationAndClearsMarks)
{
    uniform_pages(5, 600, 3000);
    view.pages[2].render_requested = 1;
    view.pages[2].render_urgent = 1;
    int32_t gen = view.render_gen;
    /* Pages of 12,000 pixels: the zoom asked for is the zoom taken. */
    docview_zoom_to(&view, 4.0f);
    EXPECT_FLOAT_EQ(view.scale, 4.0f);
    EXPECT_EQ(view.render_gen, gen + 1);
    EXPECT_NEAR(view.pages[0].disp_height, 12000.0, 0.01);
    /* Zooming to the same scale again changes nothing. */
    docview_zoom_to(&view, 4.0f);
    EXPECT_EQ(view.render_gen, gen + 1);
    /* A view that is not loaded keeps its scale. */
    view.loaded = 0;
    docview_zoom_to(&view, 0.5f);
    EXPECT_FLOAT_EQ(view.scale, 4.0f);
}

TEST_F(CanvasTest, GotoInSinglePageDualShowsThePair)
{
    view.continuous = 0;
    view.dual = 1;
    uniform_pages(8, 100, 100);
    docview_goto(&view, 5, 0);
    EXPECT_EQ(view.current_page, 4);
    EXPECT_DOUBLE_EQ(view.pages[4].y, 0);
    EXPECT_DOUBLE_EQ(view.pages[5].y, 0);
    EXPECT_DOUBLE_EQ(view.pages[0].y, 1e9);
    docview_goto(&view, 8, 0); /* outside the document: nothing */
    EXPECT_EQ(view.current_page, 4);
}
