/* Drawing into a Cairo image surface and probing its pixels. */
#include "draw_fixture.h"

#include <cmath>

namespace {

/* A bitmap of w x h pixels in four quadrants: red, green on top, blue, white
 * below. */
cairo_surface_t *quadrants(int w, int h)
{
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t *cr = cairo_create(s);
    const Rgb colours[4] = {RED, GREEN, BLUE, WHITE};
    for (int q = 0; q < 4; q++) {
        cairo_set_source_rgb(cr, colours[q].r / 255.0, colours[q].g / 255.0, colours[q].b / 255.0);
        cairo_rectangle(cr, (q % 2) * w / 2.0, (q / 2) * h / 2.0, w / 2.0, h / 2.0);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    return s;
}

/* A white bitmap of w x h pixels. */
cairo_surface_t *white_bitmap(int w, int h)
{
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t *cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    return s;
}

} // namespace

TEST_F(DrawTest, OldBitmapIsTurnedAndStretched)
{
    /* A 40 x 20 point page at scale 1; its bitmap was rendered upright, at
     * full size or at half size (an older zoom), and the view has since been
     * turned by 0 to 3 quarter turns. Probes sit in the middle of each
     * quadrant of the page as displayed now: top-left, top-right,
     * bottom-left, bottom-right. */
    struct Case {
        int turn;
        int bitmap_divisor;
        Rgb tl, tr, bl, br;
    } cases[] = {
        {0, 1, RED, GREEN, BLUE, WHITE},   {0, 2, RED, GREEN, BLUE, WHITE},
        {1, 1, BLUE, RED, WHITE, GREEN},   {1, 2, BLUE, RED, WHITE, GREEN},
        {2, 1, WHITE, BLUE, GREEN, RED},   {2, 2, WHITE, BLUE, GREEN, RED},
        {3, 1, GREEN, WHITE, RED, BLUE},   {3, 2, GREEN, WHITE, RED, BLUE},
    };
    pages({{40, 20}});
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "turn " << c.turn << " divisor " << c.bitmap_divisor);
        g_clear_pointer(&view.pages[0].surface, cairo_surface_destroy);
        view.rotation = 0;
        view.pages[0].surface = quadrants(40 / c.bitmap_divisor, 20 / c.bitmap_divisor);
        view.pages[0].surface_rotation = 0;
        view.rotation = c.turn;
        docview_relayout(&view);
        double w = view.pages[0].disp_width, h = view.pages[0].disp_height;
        ASSERT_DOUBLE_EQ(w, c.turn % 2 ? 20 : 40);
        draw(60, 60);
        expect_pixel((int)(w / 4), (int)(h / 4), c.tl, 8);
        expect_pixel((int)(w * 3 / 4), (int)(h / 4), c.tr, 8);
        expect_pixel((int)(w / 4), (int)(h * 3 / 4), c.bl, 8);
        expect_pixel((int)(w * 3 / 4), (int)(h * 3 / 4), c.br, 8);
        /* Nothing outside the page's display size. */
        EXPECT_EQ(alpha((int)w + 1, 1), 0);
        EXPECT_EQ(alpha(1, (int)h + 1), 0);
    }
}

TEST(BitmapScale, ABitmapWithinADevicePixelOfTheDisplaySizeIsNotStretched)
{
    /* The worker renders the page box rounded outwards, in device pixels; a
     * bitmap of an older zoom is a few per cent off, one of another device
     * scale (a window moved between screens) twice or half the size. */
    struct {
        int bitmap_width, bitmap_height;
        double device_scale, width, height;
        bool unscaled;
    } cases[] = {
        {612, 792, 1, 612, 792, true},
        {600, 777, 1, 599.76, 776.16, true},       /* rounded up */
        {599, 776, 1, 599.76, 776.16, true},       /* a float render size rounded down */
        {613, 793, 1, 612, 792, true},             /* a float render size rounded up */
        {841, 1088, 1, 840.48, 1087.68, true},
        {816, 1056, 1, 840.48, 1087.68, false},    /* the zoom before a step in */
        {600, 792, 1, 612, 792, false},
        {612, 794, 1, 612, 792, false},
        {306, 396, 1, 612, 792, false},
        {1224, 1584, 2, 612, 792, true},
        {1200, 1553, 2, 599.76, 776.16, true},     /* rounded up */
        {1199, 1552, 2, 599.76, 776.16, true},     /* rounded down */
        {612, 792, 2, 612, 792, false},            /* rendered for a scale-1 screen */
        {1224, 1584, 1, 612, 792, false},          /* rendered for a scale-2 screen */
        {1222, 1584, 2, 612, 792, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(draw_bitmap_unscaled(c.bitmap_width, c.bitmap_height, c.device_scale, c.width,
                                       c.height),
                  c.unscaled)
            << c.bitmap_width << "x" << c.bitmap_height << " at " << c.device_scale << " over "
            << c.width << "x" << c.height;
}

TEST_F(DrawTest, ABitmapOfTheCurrentScaleLandsPixelForPixel)
{
    /* Two pages of 60 x 50 points, whose display sizes are fractional; each
     * bitmap is the display size in device pixels rounded outwards, as the
     * worker renders it, with a one-pixel black line on every third row and
     * a black column on every third column. Drawn, the page area holds the
     * bitmap's rows and columns unchanged, from the page's position, on a
     * screen of one and of two device pixels per canvas pixel. Scales: 75 %,
     * 103 % and 133 % of 4/3, and a fit-width scale. */
    const float scales[] = {1.0f, 1.03f * 4 / 3, 1.33f * 4 / 3, 0.9833f};
    for (int ds : {1, 2})
        for (float scale : scales) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << " device scale " << ds);
            device_scale = ds;
            view.device_scale = ds;
            uniform_pages(2, 60, 50, scale);
            const int bw = (int)ceil(view.pages[0].disp_width * ds);
            const int bh = (int)ceil(view.pages[0].disp_height * ds);
            for (int p = 0; p < 2; p++) {
                PageSlot &slot = view.pages[p];
                g_clear_pointer(&slot.surface, cairo_surface_destroy);
                slot.surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, bw, bh);
                guint8 *data = cairo_image_surface_get_data(slot.surface);
                const int stride = cairo_image_surface_get_stride(slot.surface);
                for (int y = 0; y < bh; y++)
                    for (int x = 0; x < bw; x++)
                        *(uint32_t *)(data + y * stride + x * 4) =
                            y % 3 == 0 || x % 3 == 0 ? 0xff000000u : 0xffffffffu;
                cairo_surface_mark_dirty(slot.surface);
                cairo_surface_set_device_scale(slot.surface, ds, ds);
                slot.surface_gen = view.render_gen;
            }
            draw((int)ceil(view.pages[0].disp_width) + 4, (int)ceil(view.layout_height) + 4);
            for (int p = 0; p < 2; p++) {
                const int x0 = (int)view.pages[p].x, y0 = (int)view.pages[p].y;
                ASSERT_EQ(x0, view.pages[p].x) << "pages start on whole pixels";
                ASSERT_EQ(y0, view.pages[p].y) << "pages start on whole pixels";
                int wrong = 0;
                for (int y = 0; y < bh; y++)
                    for (int x = 0; x < bw; x++) {
                        const uint32_t want =
                            y % 3 == 0 || x % 3 == 0 ? 0xff000000u : 0xffffffffu;
                        wrong += raw(x0 * ds + x, y0 * ds + y) != want;
                    }
                EXPECT_EQ(wrong, 0) << "page " << p << " at y " << view.pages[p].y;
            }
        }
}

TEST_F(DrawTest, ARecordedFrameKeepsThePageBitmapItselfNotACopy)
{
    /* The toolkit records the canvas's drawing and keeps the recording until
     * the next frame. A bitmap evicted meanwhile goes with the recording,
     * rather than being copied whole for it at once, and the recording still
     * paints it. */
    static const cairo_user_data_key_t freed_key = {};
    uniform_pages(1, 60, 50);
    PageSlot &slot = view.pages[0];
    slot.surface = quadrants((int)ceil(slot.disp_width), (int)ceil(slot.disp_height));
    slot.surface_gen = view.render_gen;
    bool freed = false;
    cairo_surface_set_user_data(slot.surface, &freed_key, &freed,
                                [](void *flag) { *(bool *)flag = true; });
    cairo_surface_t *recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, NULL);
    cairo_t *cr = cairo_create(recording);
    canvas_draw(NULL, cr, 100, 100, &view);
    cairo_destroy(cr);
    docview_evict_surfaces(&view, 0, -1);
    ASSERT_EQ(slot.surface, nullptr);
    EXPECT_FALSE(freed) << "the recording holds the bitmap itself";

    target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 100);
    cr = cairo_create(target);
    cairo_set_source_surface(cr, recording, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(target);
    expect_pixel((int)slot.x + 2, (int)slot.y + 2, RED);
    expect_pixel((int)(slot.x + slot.disp_width) - 2, (int)(slot.y + slot.disp_height) - 2, WHITE);
    cairo_surface_destroy(recording);
    EXPECT_TRUE(freed) << "and lets it go with it";
}

TEST_F(DrawTest, MissingBitmapIsAGreyPlaceholder)
{
    uniform_pages(3, 50, 40);
    view.pages[1].surface = quadrants(50, 40);
    view.pages[1].surface_gen = view.render_gen;
    draw(60, 200);
    expect_pixel(25, 20, {224, 224, 224}, 1);
    expect_pixel(12, 52 + 10, RED, 1);
    expect_pixel(25, 104 + 39, {224, 224, 224}, 1);
    EXPECT_EQ(alpha(25, 45), 0); /* the gap */
    EXPECT_EQ(alpha(55, 20), 0); /* beside the page */

    /* Only the pages that meet the clip are drawn. */
    draw(60, 200, 100, 200);
    EXPECT_EQ(alpha(25, 20), 0);
    EXPECT_EQ(alpha(25, 62), 0);
    expect_pixel(25, 120, {224, 224, 224}, 1);

    /* Nothing at all for a view that is not loaded. */
    view.loaded = 0;
    draw(60, 200);
    EXPECT_EQ(alpha(25, 20), 0);
}

TEST_F(DrawTest, APlaceholderLongPendingSaysItIsStillDrawing)
{
    uniform_pages(2, 300, 200);
    const gint64 now = g_get_monotonic_time();
    for (int32_t p = 0; p < 2; p++)
        view.pages[p].render_requested = 1;
    view.pages[0].render_since = now - schedule_still_drawing_after_us - G_USEC_PER_SEC;
    view.pages[1].render_since = now;
    draw(300, 420);
    const Rgb words = {89, 89, 89};
    EXPECT_GT(count_near(0, 0, 300, 200, words, 60), 20);  /* its text */
    EXPECT_EQ(count_near(0, 212, 300, 412, words, 60), 0); /* just asked for */
}

TEST_F(DrawTest, DualRowIsDrawnWholeFromItsLowerPart)
{
    view.dual = 1;
    uniform_pages(4, 30, 100);
    /* The clip starts in the middle of the first row: both of its pages are
     * drawn, the left one too. */
    draw(80, 300, 50, 90);
    expect_pixel(10, 70, {224, 224, 224}, 1);
    expect_pixel(50, 70, {224, 224, 224}, 1);
}

TEST_F(DrawTest, SearchHitColours)
{
    pages({{100, 100}});
    view.pages[0].surface = white_bitmap(100, 100);
    view.pages[0].search_hits = g_new0(SearchHit, 2);
    view.pages[0].search_hits[0].box = {10, 10, 30, 20};
    view.pages[0].search_hits[1].box = {10, 50, 30, 60};
    view.pages[0].search_hit_count = 2;
    view.search_current_page = 0;
    view.search_current_index = 1;
    draw(100, 100);
    /* Over white: the others (1, 0.92, 0.2) at 0.38, the current one
     * (1, 0.55, 0) at 0.45. */
    expect_pixel(20, 15, {255, 247, 177});
    expect_pixel(20, 55, {255, 203, 140});
    expect_pixel(20, 35, WHITE, 0);

    /* Turned by a quarter, a hit near the top-left goes to the top-right. */
    view.rotation = 1;
    view.pages[0].surface_rotation = 1;
    docview_relayout(&view);
    draw(100, 100);
    expect_pixel(100 - 15, 20, {255, 247, 177});
    expect_pixel(15, 20, WHITE, 0);
}

TEST_F(DrawTest, AHitOnTwoLinesFillsItsPiecesOnce)
{
    pages({{100, 100}});
    view.pages[0].surface = white_bitmap(100, 100);
    /* The end of one line and, overlapping it a little, the start of the
     * next; the box around them is not filled. */
    view.pages[0].search_hits = g_new0(SearchHit, 1);
    view.pages[0].search_hits[0] = {{10, 10, 90, 32}, 0, 2};
    view.pages[0].search_hit_pieces = g_new0(PageRect, 2);
    view.pages[0].search_hit_pieces[0] = {60, 10, 90, 22};
    view.pages[0].search_hit_pieces[1] = {10, 20, 40, 32};
    view.pages[0].search_hit_piece_count = 2;
    view.pages[0].search_hit_count = 1;
    view.search_current_page = 0;
    view.search_current_index = 0;
    draw(100, 100);
    expect_pixel(75, 15, {255, 203, 140});
    expect_pixel(25, 28, {255, 203, 140});
    expect_pixel(35, 21, {255, 203, 140}); /* where the pieces overlap: filled once */
    expect_pixel(25, 14, WHITE, 0);
    expect_pixel(75, 28, WHITE, 0);
}

TEST(SignatureColour, FirstMatchWins)
{
    struct {
        SigVerdict verdict;
        int32_t disallowed, incremental, analysed;
        double r, g, b;
    } cases[] = {
        {SIG_OK, 0, 0, 0, 0.18, 0.62, 0.35},
        {SIG_OK, 1, 0, 1, 0.93, 0.42, 0.1},          /* OK but disallowed: orange */
        {SIG_OK, 0, 1, 0, 0.93, 0.42, 0.1},          /* changes not analysed */
        {SIG_OK, 0, 1, 1, 0.18, 0.62, 0.35},         /* analysed and allowed */
        {SIG_CERT_PROBLEM, 0, 0, 0, 0.9, 0.62, 0.1},
        {SIG_CERT_PROBLEM, 1, 0, 0, 0.93, 0.42, 0.1},
        {SIG_ALTERED, 1, 1, 0, 0.82, 0.15, 0.15},    /* altered is red whatever else */
        {SIG_UNVERIFIABLE, 1, 0, 0, 0.5, 0.5, 0.55},
    };
    for (auto &c : cases) {
        SignatureResult sig = {};
        sig.verdict = c.verdict;
        sig.disallowed_changes = c.disallowed;
        sig.incremental_change = c.incremental;
        sig.changes_analyzed = c.analysed;
        double rgb[3];
        draw_signature_color(&sig, rgb);
        EXPECT_DOUBLE_EQ(rgb[0], c.r);
        EXPECT_DOUBLE_EQ(rgb[1], c.g);
        EXPECT_DOUBLE_EQ(rgb[2], c.b);
    }
}

TEST_F(DrawTest, SignatureBoxesWhileTheProtectBarIsOpen)
{
    uniform_pages(2, 100, 100);
    view.signatures = g_new0(SignatureResult, 2);
    view.signature_count = 2;
    SignatureResult &sig = view.signatures[0];
    sig.verdict = SIG_OK;
    sig.disallowed_changes = 1;
    sig.page = 0;
    sig.visible = 1;
    sig.rect[0] = 20;
    sig.rect[1] = 20;
    sig.rect[2] = 80;
    sig.rect[3] = 60;
    view.signatures[1] = sig;
    view.signatures[1].visible = 0; /* an invisible field draws nothing */
    view.signatures[1].verdict = SIG_ALTERED;

    draw(100, 240);
    expect_pixel(21, 40, {224, 224, 224}, 1); /* bar closed: no box */

    view.bar_mode = BAR_PROTECT;
    draw(100, 240);
    expect_pixel(21, 40, {237, 107, 26});      /* 2-px orange frame */
    expect_pixel(22, 40, {226, 210, 200}, 3);  /* 0.12 orange over the grey */
    view.selected_signature = 0;
    draw(100, 240);
    expect_pixel(22, 40, {237, 107, 26});      /* 3.5-px frame when selected */
}

TEST_F(DrawTest, TextSelectionMultipliesWithRoundedCorners)
{
    uniform_pages(1, 100, 100);
    view.pages[0].surface = white_bitmap(100, 100);
    view.sel_page = 0;
    view.sel_rects = g_new0(PageRect, 1);
    view.sel_rects[0] = {10, 10, 90, 30};
    view.sel_rect_count = 1;
    fake.sel_corner_radius = 50; /* larger than half the height: 10 */
    draw(100, 100);
    expect_pixel(50, 20, {51, 102, 255});
    expect_pixel(11, 11, WHITE, 0);            /* the rounded corner */
    expect_pixel(10, 20, {51, 102, 255}, 20);  /* the side at half height */
    EXPECT_DOUBLE_EQ(draw_selection_radius(50, 80, 20), 10);
    EXPECT_DOUBLE_EQ(draw_selection_radius(3, 80, 20), 3);
    EXPECT_DOUBLE_EQ(draw_selection_radius(0, 80, 20), 0);
}

TEST_F(DrawTest, HitStripMarks)
{
    uniform_pages(10, 100, 100);
    view.pages[9].search_hits = g_new0(SearchHit, 2);
    view.pages[9].search_hits[0].box = {10, 90, 20, 100};  /* at the document's end */
    view.pages[9].search_hits[1].box = {10, 500, 20, 510}; /* beyond the layout */
    view.pages[9].search_hit_count = 2;
    view.pages[0].search_hits = g_new0(SearchHit, 1);
    view.pages[0].search_hits[0].box = {10, 0, 20, 0};
    view.pages[0].search_hit_count = 1;
    view.search_current_page = 0;
    view.search_current_index = 0;
    draw_strip(14, 200);
    /* Marks run from x = 2 to width - 2. */
    EXPECT_EQ(alpha(1, 198), 0);
    EXPECT_GT(alpha(7, 198), 0);
    EXPECT_GT(alpha(7, 199), 0);
    EXPECT_EQ(alpha(7, 190), 0);
    EXPECT_EQ(alpha(12, 198), 0);
    /* The current hit at the very top, in the current colour. */
    uint32_t top = raw(7, 0);
    EXPECT_GT(top >> 24, 0u);
    EXPECT_EQ(top >> 16 & 255, top >> 24); /* premultiplied red is full */
    EXPECT_EQ(alpha(7, 100), 0);
}

TEST_F(DrawTest, HitsOnOneRowOfTheStripMakeOneMark)
{
    /* A thousand hits on one line of a page: one mark, as light as a single
     * one (0.75), however many stand there. */
    uniform_pages(2, 100, 100);
    view.pages[0].search_hits = g_new0(SearchHit, 1000);
    for (int i = 0; i < 1000; i++)
        view.pages[0].search_hits[i].box = {i * 0.05, 50, i * 0.05 + 1, 52};
    view.pages[0].search_hit_count = 1000;
    draw_strip(14, 200);
    int row = (int)((view.pages[0].y + 51) / view.layout_height * 200);
    EXPECT_NEAR(alpha(7, row), 191, 2);
    EXPECT_EQ(alpha(7, row + 10), 0);
}
