/* Zoom steps, fit scales, the point kept under the pointer across a zoom, the
 * settle step, layout toggles and the rotation of goto targets: arithmetic on
 * views without widgets. */
#include "canvas/navigate.h"
#include "canvas/zoom.h"
#include "canvas_fixture.h"

#include <cmath>

static float percent_scale(double percent)
{
    return (float)(percent / 100.0 * 4.0 / 3.0);
}

TEST(ZoomSteps, StepTable)
{
    struct Case {
        double from;  /* per cent */
        bool in;
        double to;    /* per cent */
    } cases[] = {
        {112, true, 125},    {112.4, false, 110}, {110, false, 100},  {7.5, false, 7.5},
        {6400, true, 6400},  {10, false, 10},     {100, true, 110},   {100, false, 90},
        {4800, true, 6400},  {15, false, 10},     {33, true, 40},     {67, false, 60},
        {5000, true, 6400},  {6400, false, 4800},
    };
    for (const Case &c : cases) {
        float from = percent_scale(c.from);
        float got = c.in ? zoom_step_in(from) : zoom_step_out(from);
        EXPECT_FLOAT_EQ(got, percent_scale(c.to))
            << c.from << "% " << (c.in ? "in" : "out") << " gave " << zoom_percent(got);
    }
    EXPECT_EQ(zoom_step_count, 37);
    EXPECT_EQ(zoom_percent(1.5f), 113);
    EXPECT_EQ(zoom_percent(4.0f / 3.0f), 100);
    EXPECT_EQ(zoom_percent(ZOOM_MAX_SCALE), 6400);
    EXPECT_EQ(zoom_percent(0.1f), 8);
    EXPECT_FLOAT_EQ(zoom_step_in(percent_scale(6400)), ZOOM_MAX_SCALE);
    EXPECT_FLOAT_EQ(zoom_step_out(percent_scale(10)), ZOOM_STEP_OUT_FLOOR);
}

TEST_F(CanvasTest, ZoomStepsLeaveFitWidthAndReachEveryStepOnAHugePage)
{
    uniform_pages(3, 600, 800, percent_scale(112));
    view.fit_width = 1;
    docview_zoom_in(&view);
    EXPECT_FLOAT_EQ(view.scale, percent_scale(125));
    EXPECT_EQ(view.fit_width, 0);

    /* Reached by the wheel: 7.5 % stays at 7.5 % on zoom out. */
    view.scale = 0.1f;
    docview_zoom_out(&view);
    EXPECT_FLOAT_EQ(view.scale, 0.1f);

    /* Beside a page 3000 points wide, every step from 100 % up to 6400 % is
     * taken, each in a new generation; the page's bitmaps, not the zoom, are
     * bounded. */
    pages({{600, 800}, {3000, 1000}}, percent_scale(100));
    int32_t steps = 0;
    for (int32_t gen = view.render_gen; zoom_percent(view.scale) < 6400; steps++) {
        docview_zoom_in(&view);
        ASSERT_EQ(view.render_gen, ++gen) << "stuck at " << zoom_percent(view.scale) << " %";
    }
    EXPECT_EQ(steps, 24) << "110 % to 6400 %";
    EXPECT_FLOAT_EQ(view.scale, ZOOM_MAX_SCALE);
    docview_zoom_out(&view);
    EXPECT_FLOAT_EQ(view.scale, percent_scale(4800));

    /* Not loaded: nothing. */
    view.loaded = 0;
    view.fit_width = 1;
    docview_zoom_in(&view);
    EXPECT_FLOAT_EQ(view.scale, percent_scale(4800));
    EXPECT_EQ(view.fit_width, 1);
}

/* A step never goes the wrong way: where the limits leave no room that way,
 * the zoom stays. */
TEST(ZoomSteps, AStepNeverGoesTheWrongWay)
{
    /* The fit page of a MediaBox this wide in a view 1000 pixels wide is the
     * smallest zoom. */
    const double huge = 2147483648.0;
    const float huge_fit = zoom_clamp_scale((float)((1000 - ZOOM_FIT_MARGIN) / huge));
    struct Case {
        const char *name;
        float from;
        bool in;
        float to;
    } cases[] = {
        {"huge page at its fit, out", huge_fit, false, ZOOM_MIN_SCALE},
        {"huge page at its fit, in", huge_fit, true, percent_scale(10)},
        {"9 %, out", percent_scale(9), false, percent_scale(9)},
        {"10 %, out", percent_scale(10), false, percent_scale(10)},
        {"10.4 %, out", percent_scale(10.4), false, percent_scale(10)},
        {"100 %, out", percent_scale(100), false, percent_scale(90)},
        {"100 %, in", percent_scale(100), true, percent_scale(110)},
        {"the largest zoom, in", ZOOM_MAX_SCALE, true, ZOOM_MAX_SCALE},
        {"below the lowest zoom, out", 0.04f, false, 0.04f},
        {"below the lowest zoom, in", 0.04f, true, percent_scale(10)},
    };
    EXPECT_EQ(zoom_percent(huge_fit), 8);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        float got = zoom_step_within(c.from, c.in);
        EXPECT_FLOAT_EQ(got, c.to) << zoom_percent(got) << " %";
        EXPECT_TRUE(c.in ? got >= c.from : got <= c.from) << "the wrong way";
    }
}

TEST_F(CanvasTest, FitScales)
{
    /* Pages: 600 x 800, 400 x 900, 500 x 500. */
    pages({{600, 800}, {400, 900}, {500, 500}});
    struct Case {
        const char *name;
        int32_t dual, rotation, page;
        double width, height;
        float fit_width, fit_page;
    } cases[] = {
        {"single", 0, 0, 0, 1024, 700, 1000.0f / 600, 676.0f / 800},
        {"dual adds the next page and a gap", 1, 0, 0, 1036, 700, 1000.0f / 1000,
         676.0f / 900},
        {"dual, last page alone: the wider pair fits", 1, 0, 2, 524, 1024, 488.0f / 1000, 1.0f},
        {"dual, from the narrower pair: the wider one fits", 1, 0, 2, 1036, 1024, 1.0f,
         1000.0f / 500},
        {"a quarter turn fits the height", 0, 1, 0, 824, 624, 1.0f, 600.0f / 600},
        {"no width", 0, 0, 0, 0, 700, 0, 0},
        {"smaller than the margins", 0, 0, 0, 20, 20, ZOOM_MIN_SCALE, ZOOM_MIN_SCALE},
        {"no height", 0, 0, 0, 1024, 0, 1000.0f / 600, 0},
        {"invalid page", 0, 0, 3, 1024, 700, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        view.dual = c.dual;
        view.rotation = c.rotation;
        docview_relayout(&view);
        EXPECT_FLOAT_EQ(docview_fit_width_scale_for(&view, c.page, c.width), c.fit_width);
        EXPECT_FLOAT_EQ(docview_fit_page_scale_for(&view, c.page, c.width, c.height), c.fit_page);
    }
    EXPECT_FLOAT_EQ(docview_fit_width_scale_for(&view, 0, 0.5), 0); /* under a pixel */
}

/* The document point under a canvas point at one scale is found at the
 * returned canvas point at another: page and page point are kept, whatever
 * the gaps between pages and rows. */
TEST_F(CanvasTest, ZoomKeepsThePointUnderThePointer)
{
    struct Case {
        const char *name;
        int32_t continuous, dual, current;
        int32_t page;
        double px, py; /* page point, turned page at scale 1 */
        float from, to;
    } cases[] = {
        {"continuous, page 5", 1, 0, 0, 5, 100, 200, 1.0f, 2.0f},
        {"continuous, zoom out", 1, 0, 0, 7, 350, 10, 1.5f, 0.4f},
        {"dual, right page of row 2", 1, 1, 0, 5, 30, 700, 1.0f, 3.0f},
        {"dual, left page of the last row", 1, 1, 0, 8, 1, 1, 0.7f, 1.3f},
        {"single-page dual", 0, 1, 4, 5, 300, 400, 1.0f, 2.5f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        layout_mode(c.continuous, c.dual, c.current);
        /* Pages of two widths, so that rows differ. */
        std::vector<std::pair<double, double>> sizes;
        for (int i = 0; i < 9; i++)
            sizes.push_back(i % 3 == 1 ? std::make_pair(400.0, 900.0)
                                       : std::make_pair(600.0, 800.0));
        pages(sizes, c.from);
        const PageSlot &before = view.pages[c.page];
        double cx = before.x + c.px * c.from, cy = before.y + c.py * c.from;

        int32_t gen = view.render_gen;
        double nx, ny;
        docview_rescale_about(&view, c.to, cx, cy, &nx, &ny);
        EXPECT_FLOAT_EQ(view.scale, c.to);
        EXPECT_EQ(view.render_gen, gen); /* old bitmaps drawn stretched */

        const PageSlot &after = view.pages[c.page];
        EXPECT_EQ(docview_page_at_point(&view, nx, ny), c.page);
        EXPECT_NEAR((nx - after.x) / c.to, c.px, 1e-6);
        EXPECT_NEAR((ny - after.y) / c.to, c.py, 1e-6);
    }

    /* A formula that scales the whole canvas would miss by the gaps above:
     * five rows of 12 pixels, times the change of scale. */
    layout_mode(1, 0);
    uniform_pages(10, 600, 800, 1.0f);
    double nx, ny;
    docview_rescale_about(&view, 2.0f, 100, 5 * 812 + 200, &nx, &ny);
    EXPECT_DOUBLE_EQ(ny, 5 * (1600 + 12) + 400);
    EXPECT_DOUBLE_EQ(nx, 200);
}

/* Wheel zoom changes the scale at once without a new generation; the settle
 * step then re-renders at the new scale. */
TEST_F(CanvasTest, WheelZoomSettles)
{
    uniform_pages(4, 600, 800, 1.0f);
    view.fit_width = 1;
    int32_t gen = view.render_gen;
    docview_wheel_zoom(&view, -1.0, 50, 50);
    EXPECT_FLOAT_EQ(view.scale, (float)exp(0.08));
    EXPECT_EQ(view.render_gen, gen);
    EXPECT_EQ(view.zoom_force, 1);
    EXPECT_EQ(view.fit_width, 0);
    EXPECT_NE(view.zoom_settle_timeout, 0u);

    /* A second step restarts the one settle timeout. */
    docview_wheel_zoom(&view, -1.0, 50, 50);
    EXPECT_NE(view.zoom_settle_timeout, 0u);
    g_source_remove(view.zoom_settle_timeout);
    EXPECT_EQ(docview_zoom_settle_timeout(&view), G_SOURCE_REMOVE);
    EXPECT_EQ(view.zoom_settle_timeout, 0u);
    EXPECT_EQ(view.zoom_force, 0);
    EXPECT_EQ(view.render_gen, gen + 1);
    EXPECT_FLOAT_EQ(view.scale, (float)((float)exp(0.08) * exp(0.08)));

    /* At the limit the wheel changes nothing and starts no settle step. */
    view.scale = ZOOM_MAX_SCALE;
    docview_free_pages(&view);
    uniform_pages(1, 10, 10, ZOOM_MAX_SCALE);
    docview_wheel_zoom(&view, -3.0, 0, 0);
    EXPECT_EQ(view.zoom_settle_timeout, 0u);
    EXPECT_EQ(view.zoom_force, 0);
}

TEST(ZoomGoto, TargetsFollowTheRotation)
{
    /* A 600 x 800 page: the unrotated line y = 100. */
    struct Case {
        int32_t rotation;
        double offset;
    } cases[] = {{0, 100}, {1, 0}, {2, 700}, {3, 0}, {4, 100}, {-2, 700}};
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(zoom_target_offset(c.rotation, 600, 800, 100), c.offset)
            << "rotation " << c.rotation;
}

TEST_F(CanvasTest, GotoValueUsesTheTurnedPage)
{
    view.rotation = 2;
    uniform_pages(5, 600, 800, 1.5f);
    /* Line y = 100 of page 3, turned upside down: 700 points below the
     * turned page's top. */
    double offset = zoom_target_offset(view.rotation, 600, 800, 100);
    EXPECT_DOUBLE_EQ(docview_goto_value(&view, 3, offset), 3 * (1200 + 12) + 700 * 1.5);
    /* A point of a quarter-turned page: (x, y) lands at (h - y, x). */
    view.rotation = 1;
    docview_relayout(&view);
    double dx, dy;
    page_rot_point(view.rotation, 600, 800, 250, 100, &dx, &dy);
    EXPECT_DOUBLE_EQ(docview_goto_value(&view, 1, dy), (900 + 12) + 250 * 1.5);
    EXPECT_DOUBLE_EQ(docview_goto_value(&view, 0, -50), 0);
    EXPECT_DOUBLE_EQ(docview_goto_value(&view, 9, 10), 0);
}

TEST_F(CanvasTest, PageMovesAndLayoutToggles)
{
    view.continuous = 0;
    uniform_pages(5, 100, 100);

    /* Single-page flips stop at the ends. */
    docview_next_page(&view);
    EXPECT_EQ(view.current_page, 1);
    docview_goto(&view, 4, 0);
    EXPECT_EQ(view.current_page, 4);
    docview_next_page(&view);
    EXPECT_EQ(view.current_page, 4);
    docview_goto(&view, 0, 0);
    docview_prev_page(&view);
    EXPECT_EQ(view.current_page, 0);

    /* Dual rounds the page down to its pair and flips by pairs. */
    view.current_page = 3;
    docview_set_dual(&view, 1);
    EXPECT_EQ(view.current_page, 2);
    docview_next_page(&view);
    EXPECT_EQ(view.current_page, 4);
    EXPECT_DOUBLE_EQ(view.pages[4].y, 0);
    docview_prev_page(&view);
    EXPECT_EQ(view.current_page, 2);

    /* Leaving and re-entering single-page mode keeps the anchor's pair. */
    docview_set_continuous(&view, 1);
    EXPECT_EQ(view.continuous, 1);
    EXPECT_DOUBLE_EQ(view.pages[2].y, 112);
    EXPECT_DOUBLE_EQ(view.layout_height, 100 * 3 + 24);

    /* Rotation: modulo 4, a new generation whose renders are sent at once
     * although the pages were already requested. */
    view.pages[0].render_requested = 1;
    int32_t gen = view.render_gen;
    docview_rotate_left(&view);
    EXPECT_EQ(view.rotation, 3);
    EXPECT_EQ(view.render_gen, gen + 1);
    WorkerRequest *front = fake.pop();
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(front->kind, RENDER);
    EXPECT_EQ(front->rotation, 3);
    EXPECT_EQ(front->generation, gen + 1);
    worker_request_free(front);
    docview_rotate_right(&view);
    docview_rotate_to(&view, 4);
    EXPECT_EQ(view.rotation, 0);
    EXPECT_EQ(view.render_gen, gen + 2);

    /* Not loaded: nothing moves. */
    view.loaded = 0;
    docview_set_dual(&view, 0);
    docview_rotate_right(&view);
    EXPECT_EQ(view.dual, 1);
    EXPECT_EQ(view.rotation, 0);
}

TEST_F(CanvasTest, PageNumberEntry)
{
    view.continuous = 0;
    uniform_pages(12, 100, 100);
    struct Case {
        const char *text;
        int32_t ok, page;
    } cases[] = {
        {"7", 1, 6},  {" 12 ", 1, 11}, {"3rd", 1, 2}, {"0", 0, -1},  {"13", 0, -1},
        {"-1", 0, -1}, {"", 0, -1},    {"abc", 0, -1}, {"99999999999999999999", 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        int32_t page = -1;
        EXPECT_EQ(zoom_parse_page_number(c.text, 12, &page), c.ok);
        if (c.ok) {
            EXPECT_EQ(page, c.page);
        }
    }
}

TEST(ZoomEase, FrameFactor)
{
    const double frame = exp(-0.20833333333333331);
    EXPECT_DOUBLE_EQ(zoom_ease_factor(1000000, 0), frame);       /* first frame */
    EXPECT_DOUBLE_EQ(zoom_ease_factor(1000000, 1000000), frame); /* no time */
    EXPECT_DOUBLE_EQ(zoom_ease_factor(2000000, 1000000), frame); /* a stall */
    EXPECT_DOUBLE_EQ(zoom_ease_factor(1040000, 1000000), exp(-0.5));
}
