/* The page canvas on real widgets, with a page rendered by the real worker in
 * this process: at fractional zooms the page area of the canvas, drawn into a
 * texture by the window's renderer, holds the engine's own render of the page
 * at the same scale, row for row; annotation items placed in the middle of
 * what the view shows land there. */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "canvas/annot/clipboard.h"
#include "canvas/annot/item_selection.h"
#include "canvas/annot/stamp.h"
#include "canvas/docview.h"
#include "canvas/layout.h"
#include "canvas/navigate.h"
#include "canvas/page_canvas.h"
#include "canvas/schedule.h"
#include "canvas/zoom.h"
#include "common/app_folder.h"
#include "fixtures.h"
#include "fixtures_app.h"
#include "fixtures_view.h"
#include "shell/app.h"
#include "shell/dispatch.h"
#include "shell/tabs.h"
#include "worker/worker.h"
#include "gui/gui_support.h"

namespace {

/* A page size whose display sizes at the zooms tested are fractional, with a
 * fraction under one half: rounded outwards, the bitmap is most of a pixel
 * larger than the display size. */
constexpr double line_page_width = 200.3, line_page_height = 160.3;

/* One page of thin black lines every 3 points, across and down. */
const std::string &line_page_pdf(void)
{
    static std::string path = [] {
        std::string p = fixture_path("canvas-lines.pdf");
        std::string contents = "0 0 0 RG 0.7 w\n";
        for (int y = 3; y < line_page_height; y += 3)
            contents += "0 " + std::to_string(y) + " m 200.3 " + std::to_string(y) + " l\n";
        for (int x = 3; x < line_page_width; x += 3)
            contents += std::to_string(x) + " 0 m " + std::to_string(x) + " 160.3 l\n";
        contents += "S\n";
        fixture_engine_pdf(p, [&](fz_context *ctx, pdf_document *doc) {
            fixture_pdf_append_page(ctx, doc, fz_make_rect(0, 0, line_page_width, line_page_height),
                                    nullptr, contents);
        });
        return p;
    }();
    return path;
}

/* Pixels as 0xRRGGBB, row by row. */
struct Pixels {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
    uint32_t at(int x, int y) const { return rgb[(size_t)y * width + x]; }
};

/* The pixels of an RGB pixmap, which is dropped. */
Pixels pixels_taken_from(fz_context *ctx, fz_pixmap *pix)
{
    Pixels out;
    out.width = fz_pixmap_width(ctx, pix);
    out.height = fz_pixmap_height(ctx, pix);
    out.rgb.resize((size_t)out.width * out.height);
    const unsigned char *samples = fz_pixmap_samples(ctx, pix);
    const int stride = (int)fz_pixmap_stride(ctx, pix);
    for (int y = 0; y < out.height; y++)
        for (int x = 0; x < out.width; x++) {
            const unsigned char *p = samples + y * stride + x * 3;
            out.rgb[(size_t)y * out.width + x] = (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
        }
    fz_drop_pixmap(ctx, pix);
    return out;
}

/* The engine's render of the document's first page at the scale. */
Pixels engine_render(const std::string &path, float scale)
{
    Pixels out;
    fixture_with_engine("the reference render", [&](fz_context *ctx) {
        fz_document *volatile doc = nullptr;
        fz_pixmap *volatile pix = nullptr;
        fz_try(ctx)
        {
            doc = fz_open_document(ctx, path.c_str());
            pix = fz_new_pixmap_from_page_number(ctx, doc, 0, fz_scale(scale, scale),
                                                 fz_device_rgb(ctx), 0);
        }
        fz_always(ctx) fz_drop_document(ctx, doc);
        fz_catch(ctx) fz_rethrow(ctx);
        out = pixels_taken_from(ctx, pix);
    });
    return out;
}

/* Where the picture lies in the window's pixels, pixel for pixel (within
 * near_colour): its top-left corner, or false when it is nowhere. */
bool find_in_shot(const Shot &shot, const Pixels &want, int *at_x, int *at_y);

/* The canvas as the window's renderer draws it. */
Pixels canvas_shot(GtkWidget *canvas)
{
    Shot shot = widget_shot(canvas);
    Pixels out;
    out.width = shot.width;
    out.height = shot.height;
    out.rgb.assign(shot.pixels.begin(), shot.pixels.end());
    return out;
}

bool near_colour(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (abs((int)(a >> shift & 255) - (int)(b >> shift & 255)) > 2)
            return false;
    return true;
}

class PageCanvasOnWidgets : public ::testing::Test {
protected:
    AppWindow app{};
    GThread *worker = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(gtk_init_for_test()) << "no display for GTK";
        worker_results_collect();
        fixture_app_init(&app, 640);
        app.open_continuous = 1;
        app.window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_child(app.window, tabs_column_new(&app, false));
        gtk_window_set_default_size(app.window, 640, 600);
        gtk_window_present(app.window);
        worker = worker_start(app.request_queue, worker_results_sink, nullptr);
    }

    void TearDown() override
    {
        if (worker)
            worker_quit(&app, worker);
        worker_results_stop();
        app.closing = 1;
        gtk_window_destroy(app.window);
        run_pending_events();
        fixture_app_free(&app);
    }

    bool pump_until(const std::function<bool()> &done, double seconds)
    {
        return ::pump_until(&app, done, seconds);
    }
};

} // namespace

TEST_F(PageCanvasOnWidgets, APageOfThinLinesIsShownAsTheEngineRendersIt)
{
    const std::string &path = line_page_pdf();
    DocView *view = app_open_document(&app, path.c_str());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(pump_until([&] { return view->loaded && view->pages[0].surface; }, 30));

    /* 75 %, 103 % and 133 % on the zoom label (100 % is a scale of 4/3), and
     * the width of the window (0 here). */
    for (float scale : {1.0f, 1.03f * 4 / 3, 1.33f * 4 / 3, 0.0f}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        if (scale > 0)
            docview_zoom_to(view, scale);
        else
            docview_fit_width(view);
        const PageSlot &slot = view->pages[0];
        ASSERT_TRUE(pump_until(
            [&] { return slot.surface && slot.surface_gen == view->render_gen; }, 30));
        ::pump_for(&app, 0.2);

        const Pixels want = engine_render(path, view->scale);
        const Pixels shot = canvas_shot(view->canvas);
        double ox, oy;
        page_canvas_to_canvas_coords(view->canvas, 0, 0, &ox, &oy);
        const int x0 = (int)round(slot.x - ox), y0 = (int)round(slot.y - oy);
        ASSERT_GE(x0, 0);
        ASSERT_GE(y0, 0);
        ASSERT_LE(x0 + want.width, shot.width) << "the page is wider than the canvas";
        /* A page taller than the canvas is compared as far as it is shown. */
        const int rows = std::min(want.height, shot.height - y0);
        ASSERT_GE(rows, 100);

        int wrong_rows = 0, first_wrong = -1;
        for (int y = 0; y < rows; y++) {
            bool same = true;
            for (int x = 0; x < want.width && same; x++)
                same = near_colour(shot.at(x0 + x, y0 + y), want.at(x, y));
            if (!same && wrong_rows++ == 0)
                first_wrong = y;
        }
        EXPECT_EQ(wrong_rows, 0) << "of " << rows << " rows at scale " << view->scale
                                 << ", the first at row " << first_wrong;
    }
}

/* An image stamp and a pasted group land on the page under the middle of
 * the visible part of the view, wherever it has been scrolled to. */
TEST_F(PageCanvasOnWidgets, AStampAndAPasteLandInTheMiddleOfWhatIsShown)
{
    DocView *view = app_open_document(&app, fixture_pdf("stamps-5.pdf", 5).c_str());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(pump_until([&] { return view->loaded && view->pages[0].surface; }, 30));
    /* the middle of page 2 (of 612 x 792 points) at the top of the view */
    docview_goto(view, 2, 300);
    pump_for(&app, 0.3);

    /* the middle of the visible part of the view as a page point */
    auto centre_of = [&](int32_t page, double *px, double *py) {
        int32_t at;
        return annot_view_centre(view, &at, px, py) && at == page;
    };
    double x, y;
    /* box index lies on page, centred on (x, y) */
    auto expect_centred = [&](guint index, int32_t page) {
        ASSERT_GT(view->boxes->len, index);
        const BoxItem *box = (const BoxItem *)g_ptr_array_index(view->boxes, index);
        EXPECT_EQ(box->page, page);
        EXPECT_NEAR((box->x0 + box->x1) / 2, x, 1e-6);
        EXPECT_NEAR((box->y0 + box->y1) / 2, y, 1e-6);
    };
    ASSERT_TRUE(centre_of(2, &x, &y)) << "the middle of the view is on page 2";
    EXPECT_GT(y, 300);
    EXPECT_LT(y, 792);
    EXPECT_GT(x, 0);
    EXPECT_LT(x, 612);

    StampImage *image = stamp_image_new(96, 96, nullptr);
    stamp_insert(view, image, 96, 96);
    stamp_image_unref(image);
    expect_centred(0, 2);
    const BoxItem *stamp = (const BoxItem *)g_ptr_array_index(view->boxes, 0);
    EXPECT_NEAR(stamp->x1 - stamp->x0, 72, 1e-9);

    /* the stamp, copied, pasted after scrolling to page 4: centred there */
    annot_copy(view);
    ASSERT_EQ(app.clipboard_count, 1);
    docview_goto(view, 4, 100);
    pump_for(&app, 0.3);
    ASSERT_TRUE(centre_of(4, &x, &y));
    annot_paste_in_view(view);
    expect_centred(1, 4);
    EXPECT_EQ(selection_count(view), 1);
}

namespace {

class CanvasRedraws : public PageAreaTest {
protected:
    int paints = 0;
    void count_paints()
    {
        GdkFrameClock *clock = gtk_widget_get_frame_clock(window);
        g_signal_connect(clock, "after-paint",
                         G_CALLBACK(+[](GdkFrameClock *, gpointer data) { ++*(int *)data; }),
                         &paints);
    }
    /* A rendered bitmap of page arriving for the view's current generation. */
    void arrive(int32_t page)
    {
        dispatch_result(&app, fixture_render_result(view->doc_id, page, view->render_gen, 30, 40));
    }
};

} // namespace

/* A page's bitmap redraws the canvas when the page is shown; a prefetched
 * page out of view does not (scrolling it into view draws it). */
TEST_F(CanvasRedraws, OnlyABitmapOfAShownPageRedrawsTheCanvas)
{
    open(fixture_pdf("redraws.pdf", 30));
    ASSERT_TRUE(pump_until([&] { return view->pages[0].surface != nullptr; }, 30));
    pump_until([] { return false; }, 0.5); /* the prefetched pages arrive and settle */
    count_paints();
    pump_until([] { return false; }, 0.3);
    ASSERT_EQ(paints, 0) << "the window keeps painting by itself";

    ASSERT_FALSE(docview_page_shown(view, 20));
    arrive(20);
    pump_until([] { return false; }, 0.3);
    EXPECT_EQ(paints, 0);
    EXPECT_NE(view->pages[20].surface, nullptr);

    ASSERT_TRUE(docview_page_shown(view, 0));
    arrive(0);
    EXPECT_TRUE(pump_until([&] { return paints > 0; }, 2));
}

namespace {

bool find_in_shot(const Shot &shot, const Pixels &want, int *at_x, int *at_y)
{
    for (int y0 = 0; y0 + want.height <= shot.height; y0++)
        for (int x0 = 0; x0 + want.width <= shot.width; x0++) {
            bool same = true;
            for (int y = 0; y < want.height && same; y++)
                for (int x = 0; x < want.width && same; x++)
                    same = near_colour((uint32_t)shot.at(x0 + x, y0 + y), want.at(x, y));
            if (same) {
                *at_x = x0;
                *at_y = y0;
                return true;
            }
        }
    return false;
}

using PageOnAHiDPIScreen = ProgramTest;

} // namespace

/* The program on a screen of two device pixels per canvas pixel
 * (GDK_SCALE=2), opening at 100 %: the window holds the engine's render of
 * the page at twice the scale, pixel for pixel, not the render at the scale
 * doubled; under the cairo and the GL renderer. */
TEST_F(PageOnAHiDPIScreen, APageIsShownAsTheEngineRendersItAtDeviceResolution)
{
    const std::string &path = line_page_pdf();
    const Pixels want = engine_render(path, 4.0f / 3.0f * 2.0f); /* 100 % is a scale of 4/3 */
    for (const char *renderer : {"cairo", "gl"}) {
        SCOPED_TRACE(renderer);
        const std::string config = std::string("config-hidpi-") + renderer;
        const std::string folder = fixture_dir() + "/" + config + "/" + APP_CONFIG_FOLDER;
        g_mkdir_with_parents(folder.c_str(), 0700);
        fixture_write_file(folder + "/settings.ini", "[General]\nopen_zoom=100\n");
        ProgramSetup setup = program_with_document(path, config);
        setup.renderer = renderer;
        setup.env = {{"GDK_SCALE", "2"}};
        Program program(setup);
        const Window window = program.wait_window(30, 200);
        ASSERT_NE(window, 0u) << "no window";
        /* The page is drawn when the worker's bitmap comes: looked for until
         * it is there. */
        bool found = false;
        int x0 = -1, y0 = -1;
        Shot shot;
        for (int i = 0; i < 60 && !found && program.running(); i++) {
            g_usleep(250000);
            shot = x_screenshot(window, false);
            found = find_in_shot(shot, want, &x0, &y0);
        }
        EXPECT_TRUE(found) << "the engine's " << want.width << " x " << want.height
                           << " render is nowhere in the " << shot.width << " x " << shot.height
                           << " window";
        if (found) {
            EXPECT_TRUE(x0 % 2 == 0 && y0 % 2 == 0)
                << "the page starts on a whole canvas pixel: " << x0 << ", " << y0;
        }
    }
}

namespace {

/* Pages of thin lines at uneven spacing, across and (unless only_across)
 * down, and a black square near the top-left corner: a bitmap stretched from
 * another resolution differs from the engine's render almost everywhere, and
 * no part of the page looks like another (or, with lines only across, every
 * part away from the edges looks the same at the same height). Each page is
 * (width, height) in points. */
std::string uneven_lines_pdf(const std::string &name,
                             const std::vector<std::pair<double, double>> &pages,
                             bool only_across = false)
{
    const std::string path = fixture_path(name);
    fixture_engine_pdf(path, [&](fz_context *ctx, pdf_document *doc) {
        for (const auto &[w, h] : pages) {
            std::string contents = "0 0 0 rg 10 " + std::to_string(h - 40) + " 30 30 re f\n";
            contents += "0 0 0 RG 0.4 w\n";
            /* Gaps of 2 to 4.5 points from a fixed pseudo-random sequence. */
            uint32_t seed = 12345;
            auto gap = [&] {
                seed = seed * 1103515245u + 12345u;
                return 2.0 + (seed >> 16) % 100 / 40.0;
            };
            for (double y = h - gap(); y > 0; y -= gap())
                contents += "0 " + std::to_string(y) + " m " + std::to_string(w) + " " +
                            std::to_string(y) + " l\n";
            for (double x = gap(); x < w && !only_across; x += gap())
                contents += std::to_string(x) + " 0 m " + std::to_string(x) + " " +
                            std::to_string(h) + " l\n";
            contents += "S\n";
            fixture_pdf_append_page(ctx, doc, fz_make_rect(0, 0, w, h), nullptr, contents);
        }
    });
    return path;
}

/* The engine's render of a page of the document at zoom, only the part at
 * most w x h pixels at (*x, y) of the page's bitmap, or centred across it
 * when *x is negative (*x then says where): what the whole render holds
 * there. */
Pixels engine_render_part(const std::string &path, int page, float zoom, int y, int w, int h,
                          int *x)
{
    Pixels out;
    fixture_with_engine("the reference render", [&](fz_context *ctx) {
        fz_document *volatile doc = nullptr;
        fz_page *volatile pg = nullptr;
        fz_pixmap *volatile pix = nullptr;
        fz_device *volatile dev = nullptr;
        fz_try(ctx)
        {
            doc = fz_open_document(ctx, path.c_str());
            pg = fz_load_page(ctx, doc, page);
            const fz_matrix ctm = fz_scale(zoom, zoom);
            const fz_irect all = fz_round_rect(fz_transform_rect(fz_bound_page(ctx, pg), ctm));
            if (*x < 0)
                *x = std::max(0, (all.x1 - all.x0 - w) / 2);
            const fz_irect part = fz_intersect_irect(
                all, fz_make_irect(all.x0 + *x, all.y0 + y, all.x0 + *x + w, all.y0 + y + h));
            pix = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), part, nullptr, 0);
            fz_clear_pixmap_with_value(ctx, pix, 255);
            dev = fz_new_draw_device(ctx, fz_identity, pix);
            fz_run_page(ctx, pg, dev, ctm, nullptr);
            fz_close_device(ctx, dev);
        }
        fz_always(ctx)
        {
            fz_drop_device(ctx, dev);
            fz_drop_page(ctx, pg);
            fz_drop_document(ctx, doc);
        }
        fz_catch(ctx)
        {
            fz_drop_pixmap(ctx, pix);
            fz_rethrow(ctx);
        }
        out = pixels_taken_from(ctx, pix);
    });
    return out;
}

/* The w x h pixels of a picture at (x0, 0). */
Pixels part_of(const Pixels &from, int x0, int w, int h)
{
    Pixels out;
    out.width = std::min(w, from.width - x0);
    out.height = std::min(h, from.height);
    for (int y = 0; y < out.height; y++)
        for (int x = 0; x < out.width; x++)
            out.rgb.push_back(from.at(x0 + x, y));
    return out;
}

/* How many rows from the top of the picture placed at (x0, y0) of the shot
 * (x0 may lie left of it) the shot shows as they are, as far as both reach,
 * up to the first that differs; columns short of the window's right edge by
 * margin. */
int rows_shown_as_they_are(const Shot &shot, const Pixels &want, int x0, int y0, int margin)
{
    const int first = std::max(0, -x0);
    const int columns = std::min(want.width, shot.width - x0 - margin);
    const int rows = std::min(want.height, shot.height - y0);
    for (int y = 0; y < rows; y++)
        for (int x = first; x < columns; x++)
            if (!near_colour((uint32_t)shot.at(x0 + x, y0 + y), want.at(x, y)))
                return y;
    return rows;
}

using LargePagesOnAnyScreen = ProgramTest;

} // namespace

/* The real program, at one and at two device pixels per canvas pixel, on
 * pages whose bitmap at the zoom asked would pass 4000 device pixels a side,
 * and on a small page beside a huge one: the zoom asked is the zoom shown,
 * and the window shows the engine's render at the screen's resolution, pixel
 * for pixel, from the page's top-left corner down to the bottom of the view
 * (the status row aside). */
TEST_F(LargePagesOnAnyScreen, AreShownSharpAtTheZoomAsked)
{
    struct Case {
        const char *name;
        std::string path;
        int page;
        float scale;      /* the view's */
        const char *dest; /* how the zoom is asked for; none: the open zoom of 100 % */
    } cases[] = {
        {"a tall page at 100 %", uneven_lines_pdf("tall.pdf", {{612, 3200}}), 0, 4.0f / 3,
         nullptr},
        /* Lines only across: the view shows the page wherever across it has
         * been scrolled to by the zoom. */
        {"an A0 page at 400 %", uneven_lines_pdf("a0.pdf", {{2384, 3370}}, true), 0, 16.0f / 3,
         "--goto-dest=#page=1&zoom=533.33333,0,0"},
        {"a small page beside a huge one", uneven_lines_pdf("small-huge.pdf", {{300, 200}, {612, 3200}}),
         0, 4.0f / 3, nullptr},
    };
    const std::string config = "config-large-pages";
    const std::string folder = fixture_dir() + "/" + config + "/" + APP_CONFIG_FOLDER;
    g_mkdir_with_parents(folder.c_str(), 0700);
    fixture_write_file(folder + "/settings.ini", "[General]\nopen_zoom=100\n");
    for (int device_scale : {2, 1}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << device_scale
                                            << " device pixels per canvas pixel");
            const float zoom = c.scale * (float)device_scale;
            int part_x = -1;
            const Pixels want = engine_render_part(c.path, c.page, zoom, 0, 2600, 2100, &part_x);
            /* The top of the page's middle, shown whichever way the view is
             * scrolled across at the start, finds the page. */
            const int middle = std::max(0, want.width / 2 - 80);
            const Pixels mark = part_of(want, middle, 160, 160);
            ProgramSetup setup = program_with_document(c.path, config);
            if (c.dest)
                setup.args.push_back(c.dest);
            setup.env = {{"GDK_SCALE", std::to_string(device_scale)}};
            Program program(setup);
            const Window window = program.wait_window(30, 200);
            ASSERT_NE(window, 0u) << "no window";
            /* Looked for until the sharp render is there: the page may show
             * softer for a moment first. */
            bool found = false;
            int x0 = -1, y0 = -1, rows = 0, expected = 0;
            Shot shot;
            for (int i = 0; i < 80 && program.running(); i++) {
                g_usleep(250000);
                shot = x_screenshot(window, false);
                found = find_in_shot(shot, mark, &x0, &y0);
                if (!found)
                    continue;
                x0 -= middle;
                rows = rows_shown_as_they_are(shot, want, x0, y0, 24 * device_scale);
                /* Down to the status row at least, or to the page's end. */
                expected = std::min(want.height, shot.height - y0 - 48 * device_scale);
                if (rows >= expected)
                    break;
            }
            ASSERT_TRUE(found) << "the top of the engine's render is nowhere in the "
                               << shot.width << " x " << shot.height << " window";
            EXPECT_GE(rows, expected) << "rows of the page from its top as the engine renders "
                                         "them, at "
                                      << x0 << ", " << y0 << " (of the part from " << part_x
                                      << ")";
            EXPECT_GE(expected, 100 * device_scale);
        }
    }
}

/* In the window, a page past the bitmap size cap scrolled down and across
 * shows the engine's render at the screen's resolution wherever the view
 * is, once its region has come. */
TEST_F(PageCanvasOnWidgets, ATallPageShowsSharpWhereverItIsScrolledTo)
{
    const std::string path = uneven_lines_pdf("tall-scrolled.pdf", {{612, 3200}});
    DocView *view = app_open_document(&app, path.c_str());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(pump_until([&] { return view->loaded && view->pages[0].surface; }, 30));
    docview_zoom_to(view, 4.0f / 3);
    const PageSlot &slot = view->pages[0];
    ASSERT_TRUE(docview_page_needs_region(view, 0));
    GtkAdjustment *vadj = docview_vadjustment(view), *hadj = docview_hadjustment(view);
    for (double down : {0.5, 1.0}) {
        SCOPED_TRACE(testing::Message() << "scrolled down " << down);
        gtk_adjustment_set_value(
            vadj, down * (gtk_adjustment_get_upper(vadj) - gtk_adjustment_get_page_size(vadj)));
        gtk_adjustment_set_value(hadj, down * (gtk_adjustment_get_upper(hadj) -
                                               gtk_adjustment_get_page_size(hadj)));
        /* Until the region holds what is shown (its edges rounded alike). */
        ASSERT_TRUE(pump_until(
            [&] {
                double shown[4];
                docview_shown_rect(view, shown);
                PixelRect want = schedule_region(slot.x, slot.y, slot.disp_width,
                                                 slot.disp_height, shown, 0, 1);
                want.x1--;
                want.y1--;
                return slot.region && slot.region_gen == view->render_gen &&
                       pixel_rect_holds(slot.region_rect, want);
            },
            30));
        ::pump_for(&app, 0.2);

        const Pixels shot = canvas_shot(view->canvas);
        double ox, oy;
        page_canvas_to_canvas_coords(view->canvas, 0, 0, &ox, &oy);
        /* The page's pixels under the canvas widget's. */
        int x = (int)round(ox - slot.x);
        const int y = (int)round(oy - slot.y);
        ASSERT_GE(x, 0);
        ASSERT_GT(y, 0);
        const Pixels want = engine_render_part(path, 0, view->scale, y, shot.width, shot.height, &x);
        ASSERT_GE(want.height, 100);
        int wrong_rows = 0, first_wrong = -1;
        for (int r = 0; r < want.height; r++) {
            bool same = true;
            for (int c = 0; c < want.width && same; c++)
                same = near_colour(shot.at(c, r), want.at(c, r));
            if (!same && wrong_rows++ == 0)
                first_wrong = r;
        }
        EXPECT_EQ(wrong_rows, 0) << "of " << want.height << " rows, the first at row "
                                 << first_wrong;
    }
}
