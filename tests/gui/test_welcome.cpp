/* The welcome background: in the real main window in-process its timer runs
 * only while no tab is open, its buttons switch the style and show their
 * tooltips under the pointer, a frame drawn over the last has the pixels of
 * one drawn alone, it stops when the application quits, and the
 * About window's preview never moves the phase twice as fast; the real
 * program with no document draws its characters and animates them. */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gdk/x11/gdkx.h>
/* After gtest and GTK: Xlib's macros would break them. */
#include <X11/extensions/XTest.h>

#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "canvas/docview.h"
#include "fixtures.h"
#include "fixtures_app.h"
#include "shell/about.h"
#include "shell/app.h"
#include "shell/tabs.h"
#include "shell/wave.h"
#include "shell/welcome.h"
/* After gtest and GTK: Xlib's macros (None, Bool ...) would break them. */
#include "gui/gui_support.h"

namespace {

class WelcomeOnTheMainWindow : public ::testing::Test {
protected:
    AppWindow app{};

    void SetUp() override
    {
        ASSERT_TRUE(gtk_init_for_test()) << "no display for GTK";
        ASSERT_TRUE(main_window_open(&app));
    }
    void TearDown() override
    {
        main_window_close(&app);
        EXPECT_EQ(app.welcome_timer, 0u) << "the timer outlived the window";
        g_clear_pointer(&app.bg_picture_bytes, g_bytes_unref);
    }

    bool shown() { return gtk_widget_get_visible(app.welcome_area); }
    bool buttons_shown() { return gtk_widget_get_visible(app.welcome_buttons); }
    std::vector<GtkWidget *> style_buttons()
    {
        std::vector<GtkWidget *> buttons;
        for (GtkWidget *c = gtk_widget_get_first_child(app.welcome_buttons); c;
             c = gtk_widget_get_next_sibling(c))
            buttons.push_back(c);
        return buttons;
    }
    /* The phase's steps while the main loop runs for the given time. */
    double steps_during(double seconds)
    {
        double before = app.welcome_phase;
        pump_for(&app, seconds);
        return (app.welcome_phase - before) / WAVE_PHASE_STEP;
    }
};

TEST_F(WelcomeOnTheMainWindow, TheTimerRunsOnlyWhileNoTabIsOpen)
{
    EXPECT_NE(app.welcome_timer, 0u);
    EXPECT_TRUE(shown());
    EXPECT_TRUE(buttons_shown());
    EXPECT_GE(steps_during(0.45), 2.0) << "the background does not move";
    EXPECT_TRUE(pump_until(&app, [&] { return app.bg_picture_tried != 0; }, 3))
        << "the background was never drawn";
    EXPECT_NE(app.bg_picture_pixels, nullptr) << "the picture was not accepted";

    DocView *first = app_open_document(&app, "/tmp/welcome-a.pdf");
    EXPECT_EQ(app.welcome_timer, 0u) << "still running with a document open";
    EXPECT_FALSE(shown());
    EXPECT_FALSE(buttons_shown());
    EXPECT_EQ(steps_during(0.35), 0.0);

    DocView *second = app_open_document(&app, "/tmp/welcome-b.pdf");
    app_close_tab(&app, first);
    EXPECT_EQ(app.welcome_timer, 0u) << "started again with a tab left";
    EXPECT_FALSE(shown());

    app_close_tab(&app, second);
    EXPECT_NE(app.welcome_timer, 0u) << "not started again when the last tab closed";
    EXPECT_TRUE(shown());
    EXPECT_TRUE(buttons_shown());
    EXPECT_GE(steps_during(0.45), 2.0);
}

TEST_F(WelcomeOnTheMainWindow, EitherButtonSwitchesToTheOtherStyle)
{
    std::vector<GtkWidget *> buttons = style_buttons();
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(string_property(buttons[0], "tooltip-text"), "Previous background");
    EXPECT_EQ(string_property(buttons[1], "tooltip-text"), "Next background");
    EXPECT_EQ(app.welcome_style, WAVE_STYLE_PICTURE);
    const struct {
        int button;
        int32_t style;
    } presses[] = {{1, WAVE_STYLE_WAVES}, {1, WAVE_STYLE_PICTURE}, {0, WAVE_STYLE_WAVES},
                   {0, WAVE_STYLE_PICTURE}, {1, WAVE_STYLE_WAVES}, {0, WAVE_STYLE_PICTURE}};
    for (const auto &press : presses) {
        g_signal_emit_by_name(buttons[press.button], "clicked");
        EXPECT_EQ(app.welcome_style, press.style) << "button " << press.button;
    }
}

/* The text of the tooltip shown over the window, or "" for none. */
std::string shown_tooltip(GtkWidget *window)
{
    std::vector<GtkWidget *> widgets;
    collect_widgets(window, widgets);
    for (GtkWidget *w : widgets)
        if (!g_strcmp0(G_OBJECT_TYPE_NAME(w), "GtkTooltipWindow") && gtk_widget_get_mapped(w)) {
            std::vector<GtkWidget *> inside;
            collect_widgets(w, inside);
            for (GtkWidget *label : inside)
                if (GTK_IS_LABEL(label))
                    return gtk_label_get_text(GTK_LABEL(label));
        }
    return "";
}

/* The pointer brought onto either button, as a hand moves it, shows the
 * button's tooltip while the background moves behind it. */
TEST_F(WelcomeOnTheMainWindow, ThePointerOnAButtonShowsItsTooltip)
{
    Display *dpy = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    int event, error, major, minor;
    ASSERT_TRUE(XTestQueryExtension(dpy, &event, &error, &major, &minor));
    std::vector<GtkWidget *> buttons = style_buttons();
    ASSERT_EQ(buttons.size(), 2u);
    ASSERT_TRUE(pump_until(&app, [&] { return gtk_widget_get_mapped(buttons[1]); }, 5));
    pump_for(&app, 0.3);
    const char *tips[] = {"Previous background", "Next background"};
    for (int i : {1, 0}) {
        GtkNative *native = gtk_widget_get_native(buttons[i]);
        graphene_point_t in = GRAPHENE_POINT_INIT(gtk_widget_get_width(buttons[i]) / 2.0f,
                                                  gtk_widget_get_height(buttons[i]) / 2.0f);
        graphene_point_t out;
        ASSERT_TRUE(gtk_widget_compute_point(buttons[i], GTK_WIDGET(native), &in, &out));
        double sx, sy;
        gtk_native_get_surface_transform(native, &sx, &sy);
        Window child;
        int rx, ry;
        XTranslateCoordinates(dpy, gdk_x11_surface_get_xid(gtk_native_get_surface(native)),
                              DefaultRootWindow(dpy), (int)(out.x + sx), (int)(out.y + sy), &rx,
                              &ry, &child);
        for (int step = 10; step >= 0; step--) {
            XTestFakeMotionEvent(dpy, DefaultScreen(dpy), rx - 3 * step, ry - 3 * step,
                                 CurrentTime);
            XFlush(dpy);
            pump_for(&app, 0.03);
        }
        EXPECT_TRUE(pump_until(
            &app, [&] { return shown_tooltip(GTK_WIDGET(app.window)) == tips[i]; }, 3))
            << "no tooltip over the button; shown: \"" << shown_tooltip(GTK_WIDGET(app.window))
            << "\"";
    }
}

/* A frame drawn over the one before it (only its changed cells redrawn)
 * has the pixels of the same frame drawn alone, in both styles. */
TEST_F(WelcomeOnTheMainWindow, AFrameDrawnOverTheLastEqualsOneDrawnAlone)
{
    app_stop_welcome(&app);
    constexpr int W = 900, H = 600;
    auto draw = [&](GtkWidget *area, double phase) {
        app.welcome_phase = phase;
        cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
        cairo_t *cr = cairo_create(surface);
        wave_draw(GTK_DRAWING_AREA(area), cr, W, H, &app);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        return surface;
    };
    auto same = [](cairo_surface_t *a, cairo_surface_t *b) {
        int stride = cairo_image_surface_get_stride(a);
        return memcmp(cairo_image_surface_get_data(a), cairo_image_surface_get_data(b),
                      (size_t)stride * H) == 0;
    };
    for (int style : {WAVE_STYLE_PICTURE, WAVE_STYLE_WAVES}) {
        app.welcome_style = style;
        GtkWidget *running = g_object_ref_sink(wave_area_new(&app, "wave-test"));
        for (int i = 0; i < 12; i++) {
            double phase = 3.0 + i * WAVE_PHASE_STEP;
            cairo_surface_t *over = draw(running, phase);
            GtkWidget *alone_area = g_object_ref_sink(wave_area_new(&app, "wave-test"));
            cairo_surface_t *alone = draw(alone_area, phase);
            EXPECT_TRUE(same(over, alone)) << "style " << style << ", frame " << i;
            cairo_surface_destroy(over);
            cairo_surface_destroy(alone);
            g_object_unref(alone_area);
        }
        g_object_unref(running);
    }
}

TEST_F(WelcomeOnTheMainWindow, TheTimerStopsWhenTheApplicationQuits)
{
    ASSERT_NE(app.welcome_timer, 0u);
    app.quitting = 1;
    EXPECT_TRUE(pump_until(&app, [&] { return app.welcome_timer == 0; }, 2));
    double phase = app.welcome_phase;
    pump_for(&app, 0.25);
    EXPECT_EQ(app.welcome_phase, phase);
}

/* The phase moves by one step per 100 ms whether the About window is open or
 * not, and the preview moves it alone while a document hides the
 * background. */
TEST_F(WelcomeOnTheMainWindow, ThePreviewNeverAdvancesThePhaseTwice)
{
    GtkWindow *about = about_window_show(&app);
    run_pending_events(50);
    GtkWidget *preview = nullptr;
    std::vector<GtkWidget *> widgets;
    collect_widgets(GTK_WIDGET(about), widgets);
    for (GtkWidget *w : widgets)
        if (gtk_widget_has_css_class(w, "wave-preview"))
            preview = w;
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(g_object_get_data(G_OBJECT(preview), "wave-app"), &app);

    gint64 start = g_get_monotonic_time();
    double steps = steps_during(1.0);
    double ticks = (g_get_monotonic_time() - start) / 100000.0;
    EXPECT_LE(steps, ticks + 1) << "two timers advance the phase";
    EXPECT_GE(steps, 3.0);

    DocView *view = app_open_document(&app, "/tmp/welcome-about.pdf");
    ASSERT_EQ(app.welcome_timer, 0u);
    EXPECT_GE(steps_during(0.5), 2.0) << "the preview stands still without the background";
    app_close_tab(&app, view);

    gtk_window_destroy(about);
    run_pending_events(50);
    /* The preview's timer went with it: only the background's remains. */
    start = g_get_monotonic_time();
    steps = steps_during(0.6);
    EXPECT_LE(steps, (g_get_monotonic_time() - start) / 100000.0 + 1);
}

/* ---- the real program ---- */

class WelcomeProgram : public ProgramTest {};

/* The content area's pixels by colour. */
std::map<unsigned long, int> colours(const Shot &shot, int x0, int y0, int x1, int y1)
{
    std::map<unsigned long, int> seen;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            seen[shot.at(x, y)]++;
    return seen;
}

TEST_F(WelcomeProgram, WithoutADocumentCharactersAreDrawnAndMove)
{
    ProgramSetup setup;
    setup.args = {"--new-instance"};
    setup.config = "config-welcome";
    setup.unset = {"ZUZODEZUR_CSD"};
    setup.terminate_first = true;
    Program p(setup);
    Window w = p.wait_window(30, 200);
    ASSERT_NE(w, 0u) << "no window appeared";

    /* Below the header row and above the status row, left of the buttons. */
    Shot first;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::map<unsigned long, int> seen;
    for (int i = 0; i < 50; i++) {
        first = x_screenshot(w, false);
        x0 = first.width / 10, x1 = first.width * 7 / 10;
        y0 = first.height / 5, y1 = first.height * 4 / 5;
        seen = first.width > 0 ? colours(first, x0, y0, x1, y1) : seen;
        if (seen.size() > 8)
            break;
        g_usleep(100000);
    }
    if (g_getenv("WELCOME_TEST_SHOTS"))
        fixture_screenshot(std::string(g_getenv("WELCOME_TEST_SHOTS")) + "/welcome.png");
    /* Text in a few tones over the background: many shades of glyph edges,
     * none of them covering the area. */
    ASSERT_GT(seen.size(), 8u) << "no characters drawn";
    int most = 0;
    for (const auto &[colour, n] : seen)
        most = std::max(most, n);
    int area = (x1 - x0) * (y1 - y0);
    EXPECT_GT(most, area / 4) << "no background between the characters";
    EXPECT_LT(most, area * 98 / 100) << "hardly any characters";

    int changed = 0;
    for (int i = 0; i < 20 && changed < 100; i++) {
        g_usleep(150000);
        Shot now = x_screenshot(w, false);
        changed = now.width == first.width ? now.changed(first, x0, y0, x1, y1) : 0;
    }
    EXPECT_GE(changed, 100) << "the characters do not move";
    EXPECT_TRUE(p.running());
}

} // namespace
