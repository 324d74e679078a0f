/* Undercover on real widgets and in the real program: the tab's bin stands
 * between its scrolled window and the page canvas and hands the scrolling
 * through; Ctrl+Shift+N turns it on with its hint, Space switches circle and
 * band but not while typing; and on screen the page stays sharp only round
 * the pointer (or in a band at its height) and is dark elsewhere, wholly dark
 * with the pointer away, and the page menu keeps the spot while it is open. */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "canvas/docview.h"
#include "canvas/undercover.h"
#include "fixtures.h"
#include "fixtures_app.h"
#include "shell/app.h"
#include "shell/dispatch.h"
#include "shell/tabs.h"
#include "shell/undercover_switch.h"
/* After gtest and GTK: Xlib's macros (None, Bool ...) would break them. */
#include "gui/gui_support.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

/* ---- in-process, on a window of our own ---- */

void pump(void)
{
    run_pending_events(50);
}

class UndercoverOnWidgets : public ::testing::Test {
protected:
    AppWindow app{};
    GtkWidget *entry = nullptr;
    GtkEventController *keys = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(gtk_init_for_test()) << "no display for GTK";
        fixture_app_init(&app, 800);
        app.window = GTK_WINDOW(gtk_window_new());
        g_signal_connect(app.window, "destroy", G_CALLBACK(tabs_window_forget), &app);
        GtkWidget *box = tabs_column_new(&app, false);
        entry = gtk_entry_new();
        gtk_box_append(GTK_BOX(box), entry);
        gtk_window_set_child(app.window, box);
        keys = gtk_event_controller_key_new();
        gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
        gtk_widget_add_controller(GTK_WIDGET(app.window), keys);
        gtk_window_set_default_size(app.window, 800, 600);
        gtk_window_present(app.window);
    }
    void TearDown() override
    {
        if (app.window) {
            app.closing = 1;
            gtk_window_destroy(app.window);
        }
        pump();
        fixture_free_tabs(&app);
        fixture_discard_requests(&app);
        g_array_unref(app.batch_doc_ids);
        g_async_queue_unref(app.request_queue);
    }

    DocView *open_loaded(const char *path)
    {
        DocView *view = app_open_document(&app, path);
        dispatch_result(&app, fixture_open_result(view->doc_id, 2));
        pump();
        return view;
    }

    gboolean press(guint keyval, GdkModifierType state)
    {
        gboolean taken =
            undercover_on_key_pressed(GTK_EVENT_CONTROLLER_KEY(keys), keyval, 0, state, &app);
        pump();
        return taken;
    }
};

TEST_F(UndercoverOnWidgets, TheBinHoldsTheCanvasAndPassesTheScrollingThrough)
{
    DocView *view = open_loaded("/docs/a.pdf");
    ASSERT_NE(view->undercover_bin, nullptr);
    GtkWidget *bin = GTK_WIDGET(view->undercover_bin);
    EXPECT_STREQ(G_OBJECT_TYPE_NAME(bin), "UndercoverBin");
    EXPECT_EQ(gtk_widget_get_parent(view->canvas), bin);
    EXPECT_EQ(gtk_widget_get_parent(bin), GTK_WIDGET(view->scrolled));

    /* The canvas scrolls with the scrolled window's own adjustments. */
    g_autoptr(GtkAdjustment) hadjustment = nullptr;
    g_autoptr(GtkAdjustment) vadjustment = nullptr;
    g_object_get(view->canvas, "hadjustment", &hadjustment, "vadjustment", &vadjustment, nullptr);
    EXPECT_EQ(vadjustment, gtk_scrolled_window_get_vadjustment(view->scrolled));
    EXPECT_EQ(hadjustment, gtk_scrolled_window_get_hadjustment(view->scrolled));
    g_autoptr(GtkAdjustment) through_bin = nullptr;
    g_object_get(bin, "vadjustment", &through_bin, nullptr);
    EXPECT_EQ(through_bin, vadjustment);

    /* The bin keeps only a weak hold: closing the tab frees the view first,
     * and the bin (still referenced here) draws nothing of it any more. */
    g_object_ref(bin);
    app_close_tab(&app, view);
    pump();
    gtk_widget_queue_draw(bin);
    pump();
    g_object_unref(bin);
}

TEST_F(UndercoverOnWidgets, KeysToggleWithTheHintAndSwitchTheShapeOutsideText)
{
    DocView *view = open_loaded("/docs/a.pdf");
    const GdkModifierType none = (GdkModifierType)0;
    const GdkModifierType ctrl_shift = (GdkModifierType)(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    const GdkModifierType ctrl_alt_shift =
        (GdkModifierType)(GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_ALT_MASK);
    ASSERT_FALSE(view->undercover_on);
    ASSERT_FALSE(gtk_widget_get_visible(view->osd_label));

    EXPECT_FALSE(press(GDK_KEY_N, ctrl_alt_shift));
    EXPECT_FALSE(view->undercover_on);
    EXPECT_FALSE(press(GDK_KEY_space, none)) << "Space is Undercover's only while it is on";

    EXPECT_TRUE(press(GDK_KEY_N, ctrl_shift));
    EXPECT_TRUE(view->undercover_on);
    EXPECT_TRUE(gtk_widget_get_visible(view->osd_label)) << "the hint comes with it";
    EXPECT_NE(view->osd_timeout, 0u) << "and goes after a while";

    /* Space switches on the page, not while typing nor on a form field. */
    gtk_widget_grab_focus(view->canvas);
    EXPECT_TRUE(press(GDK_KEY_space, none));
    EXPECT_TRUE(view->undercover_band);
    ASSERT_TRUE(gtk_widget_grab_focus(entry));
    EXPECT_FALSE(press(GDK_KEY_space, none)) << "Space types into the entry";
    EXPECT_TRUE(view->undercover_band);
    gtk_widget_grab_focus(view->canvas);
    view->focused_form_page = 0;
    view->focused_form_index = 0;
    EXPECT_FALSE(press(GDK_KEY_space, none)) << "Space belongs to the focused field";
    view->focused_form_page = view->focused_form_index = -1;
    EXPECT_TRUE(press(GDK_KEY_space, none));
    EXPECT_FALSE(view->undercover_band);

    /* Ctrl+Shift+N works from the entry too, and turning off hides the hint. */
    ASSERT_TRUE(gtk_widget_grab_focus(entry));
    EXPECT_TRUE(press(GDK_KEY_N, ctrl_shift));
    EXPECT_FALSE(view->undercover_on);
    EXPECT_FALSE(gtk_widget_get_visible(view->osd_label));
    EXPECT_EQ(view->osd_timeout, 0u);
}

TEST_F(UndercoverOnWidgets, ATabOpenedInUndercoverShowsTheHint)
{
    DocView *first = open_loaded("/docs/a.pdf");
    app_set_undercover(&app, first, 1);
    app_set_undercover(&app, first, 1); /* no change: nothing */
    DocView *second = open_loaded("/docs/b.pdf");
    EXPECT_TRUE(second->undercover_on) << "taken from the current tab";
    EXPECT_TRUE(gtk_widget_get_visible(second->osd_label));
    EXPECT_NE(second->osd_timeout, 0u);
    app_set_undercover(&app, nullptr, 0); /* no view: nothing */
}

/* The mean brightness (0..255) of a widget as the window's renderer draws
 * it; -1 when it draws nothing. */
double widget_brightness(GtkWidget *widget)
{
    Shot shot = widget_shot(widget);
    double sum = 0;
    for (unsigned long p : shot.pixels)
        sum += (((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff)) / 3.0;
    return shot.pixels.empty() ? -1 : sum / (double)shot.pixels.size();
}

/* Off the bin draws the page canvas as it is; on, with the pointer away, only
 * the dark picture, also after a scroll, and a page bitmap that arrives shows
 * in it shortly; off again, the plain canvas. A
 * widget shows nothing between its redraw and the next frame: each look
 * waits for one. */
TEST_F(UndercoverOnWidgets, TheBinDrawsThePlainCanvasOrItsDarkPicture)
{
    DocView *view = open_loaded("/docs/a.pdf");
    GtkWidget *bin = GTK_WIDGET(view->undercover_bin);
    double shown = -1;
    auto look = [&] {
        return pump_until(&app, [&] { return (shown = widget_brightness(bin)) >= 0; }, 5);
    };
    ASSERT_TRUE(look());
    const double plain = shown;
    ASSERT_GT(plain, 150) << "the pages' white placeholders";

    app_set_undercover(&app, view, 1);
    view->pointer_inside = 0;
    ASSERT_TRUE(look());
    EXPECT_LT(shown, plain * 0.4);
    GtkAdjustment *vadjustment = gtk_scrolled_window_get_vadjustment(view->scrolled);
    gtk_adjustment_set_value(vadjustment, gtk_adjustment_get_value(vadjustment) + 200);
    ASSERT_TRUE(look());
    EXPECT_LT(shown, plain * 0.4) << "after scrolling";

    /* A black bitmap arrives for the first page: the dark picture takes it in
     * soon after, without any scrolling. */
    const double before = shown;
    cairo_surface_t *black = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 8);
    cairo_t *cr = cairo_create(black);
    cairo_paint(cr);
    cairo_destroy(cr);
    gtk_adjustment_set_value(vadjustment, 0);
    ASSERT_TRUE(look());
    view->pages[0].surface = black;
    gtk_widget_queue_draw(view->canvas);
    EXPECT_TRUE(pump_until(&app, [&] { return look() && shown < before - 15; }, 2))
        << "the picture kept the page as it was: " << shown << " after " << before;
    g_clear_pointer(&view->pages[0].surface, cairo_surface_destroy);
    gtk_widget_queue_draw(view->canvas);

    app_set_undercover(&app, view, 0);
    ASSERT_TRUE(look());
    EXPECT_NEAR(shown, plain, 30);
}

/* ---- the real program ---- */

const int MAIN_WINDOW_MIN_WIDTH = 200;
/* Header row at the top, status row at the bottom. */
const int ROW = 30;

/* The mean brightness (0..255) of a region. */
double brightness(const Shot &shot, int x0, int y0, int x1, int y1)
{
    double sum = 0;
    int n = 0;
    for (int y = MAX(y0, 0); y < MIN(y1, shot.height); y++) {
        for (int x = MAX(x0, 0); x < MIN(x1, shot.width); x++) {
            unsigned long p = shot.at(x, y);
            sum += (((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff)) / 3.0;
            n++;
        }
    }
    return n ? sum / n : 0;
}

/* With UNDERCOVER_TEST_SHOTS set, writes the shot as a PPM file there. */
void keep_shot(const Shot &shot, const char *name)
{
    const char *dir = g_getenv("UNDERCOVER_TEST_SHOTS");
    if (!dir)
        return;
    std::string data = "P6\n" + std::to_string(shot.width) + " " +
                       std::to_string(shot.height) + "\n255\n";
    for (unsigned long p : shot.pixels) {
        data += (char)((p >> 16) & 0xff);
        data += (char)((p >> 8) & 0xff);
        data += (char)(p & 0xff);
    }
    fixture_write_file(std::string(dir) + "/" + name + ".ppm", data);
}

struct Region {
    int x0, y0, x1, y1;
};

/* Takes shots until done holds of one, for up to three seconds; popovers
 * count only when asked. */
bool shot_until(Window w, Shot *shot, const std::function<bool(const Shot &)> &done,
                bool with_popovers = false)
{
    for (int i = 0; i < 30; i++) {
        g_usleep(100000);
        *shot = x_screenshot(w, with_popovers);
        if (shot->width > 0 && done(*shot))
            return true;
    }
    return false;
}

/* The program on a page of text with the pointer at the middle of its
 * window; `off` is the page as it is drawn there without Undercover. */
class UndercoverProgram : public XTestProgramTest {
protected:
    Window w = 0;
    Shot off;
    int cx = 0, cy = 0;
    /* Round the pointer; beside it (in the band's reach) and above it. */
    Region near{}, beside{}, above{};

    static bool page_drawn(const Shot &s)
    {
        int white, dark;
        s.count(s.width / 4, s.height / 3, s.width * 3 / 4, s.height * 2 / 3, &white, &dark);
        return white > (s.width / 2) * (s.height / 3) / 2 && dark > 200;
    }

    /* Waits for the window and the page and puts the pointer at the middle. */
    void start(Program &p)
    {
        w = p.wait_window(30, MAIN_WINDOW_MIN_WIDTH);
        ASSERT_NE(w, 0u) << "no window appeared";
        ASSERT_TRUE(shot_until(w, &off, page_drawn) || shot_until(w, &off, page_drawn))
            << "the page was not drawn";
        cx = off.width / 2;
        cy = off.height / 2;
        ASSERT_GT(cy - 240, ROW + 10) << "window too small: " << off.width << "x" << off.height;
        near = {cx - 60, cy - 60, cx + 60, cy + 60};
        beside = {cx - 260, cy - 30, cx - 200, cy + 30};
        above = {cx - 30, cy - 240, cx + 30, cy - 180};
        x_move_pointer(w, cx, cy);
        ASSERT_TRUE(shot_until(w, &off, page_drawn));
    }

    /* The region as it is without Undercover. */
    bool sharp(const Shot &s, const Region &r)
    {
        return s.changed(off, r.x0, r.y0, r.x1, r.y1) == 0;
    }
    /* The region much darker than without Undercover. */
    bool dark(const Shot &s, const Region &r)
    {
        return brightness(s, r.x0, r.y0, r.x1, r.y1) <
               0.5 * brightness(off, r.x0, r.y0, r.x1, r.y1);
    }
    bool turn_on(Shot *shot)
    {
        x_press_chord({XK_Control_L, XK_Shift_L, XK_n});
        return shot_until(w, shot, [&](const Shot &s) { return dark(s, above); });
    }
};

TEST_F(UndercoverProgram, OnlyThePointersCircleOrBandStaysSharp)
{
    Program p(program_with_document(fixture_book_pdf("undercover-book.pdf", 2, 45),
                                    "config-undercover"));
    ASSERT_NO_FATAL_FAILURE(start(p));

    Shot circle;
    EXPECT_TRUE(turn_on(&circle)) << "Ctrl+Shift+N did not darken the page";
    EXPECT_TRUE(sharp(circle, near)) << circle.changed(off, near.x0, near.y0, near.x1, near.y1)
                                     << " pixels round the pointer differ";
    EXPECT_TRUE(dark(circle, beside)) << "the circle reaches too far";
    EXPECT_TRUE(dark(circle, above));

    x_press_key(XK_space);
    Shot band;
    EXPECT_TRUE(shot_until(w, &band, [&](const Shot &s) { return sharp(s, beside); }))
        << "Space did not switch to the band";
    EXPECT_TRUE(sharp(band, near));
    EXPECT_TRUE(dark(band, above)) << "the band is too high";

    /* The pointer leaves the page area for the header row. */
    x_move_pointer(w, cx, ROW / 2);
    Shot away;
    EXPECT_TRUE(shot_until(w, &away, [&](const Shot &s) { return dark(s, near); }))
        << "the spot stayed without the pointer";
    EXPECT_TRUE(dark(away, beside));
    EXPECT_TRUE(dark(away, above));
    keep_shot(off, "off");
    keep_shot(circle, "circle");
    keep_shot(band, "band");
    keep_shot(away, "away");
    EXPECT_TRUE(p.running());
}

/* The page menu keeps the circle where the pointer was when it opened, also
 * with the pointer gone from the page; once it closes the page goes dark. */
TEST_F(UndercoverProgram, ThePageMenuKeepsTheSpotUntilItCloses)
{
    Program p(program_with_document(fixture_book_pdf("undercover-menu.pdf", 2, 45),
                                    "config-undercover-menu"));
    ASSERT_NO_FATAL_FAILURE(start(p));
    /* A word selected (the menu has rows to show then), and the page with it
     * as the reference. */
    Display *dpy = x_display();
    x_move_pointer(w, cx - 80, cy);
    g_usleep(200000);
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    for (int x = cx - 80; x <= cx; x += 10) {
        x_move_pointer(w, x, cy + 5);
        g_usleep(30000);
    }
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    XFlush(dpy);
    Shot selected;
    ASSERT_TRUE(shot_until(w, &selected, [&](const Shot &s) { return !sharp(s, near); }))
        << "no text was selected";
    g_usleep(300000);
    off = x_screenshot(w, false);

    Shot on;
    ASSERT_TRUE(turn_on(&on));
    x_click_button(3);
    /* The menu opens down and right of the pointer: look up and left of it. */
    const Region up_left = {cx - 70, cy - 70, cx - 10, cy - 10};
    Shot menu;
    ASSERT_TRUE(shot_until(
        w, &menu, [&](const Shot &s) { return s.changed(on, cx, cy + 10, cx + 60, cy + 30) > 300; },
        true))
        << "the page menu did not open";
    x_move_pointer(w, cx, ROW / 2);
    g_usleep(500000);
    Shot gone = x_screenshot(w, false);
    EXPECT_TRUE(sharp(gone, up_left)) << "the spot did not stay with the menu open";
    EXPECT_TRUE(dark(gone, above));

    x_press_key(XK_Escape);
    Shot closed;
    EXPECT_TRUE(shot_until(w, &closed, [&](const Shot &s) { return dark(s, up_left); }))
        << "the spot stayed after the menu closed";
    keep_shot(menu, "menu");
    keep_shot(gone, "menu-gone");
    keep_shot(closed, "menu-closed");
    EXPECT_TRUE(p.running());
}

} // namespace
