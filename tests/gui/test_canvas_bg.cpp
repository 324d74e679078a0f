/* The canvas background in real tabs: the area lies under the scrolled
 * window of each tab, so the colour or the picture of the settings shows
 * around the pages; the picture is loaded once for all tabs. */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>

#include "canvas/canvas_bg.h"
#include "canvas/docview.h"
#include "fixtures.h"
#include "fixtures_app.h"
#include "fixtures_view.h"
#include "shell/app.h"
#include "shell/dispatch.h"
#include "shell/tabs.h"
/* After gtest and GTK: Xlib's macros (None, Bool ...) would break them. */
#include "gui/gui_support.h"

namespace {

// Builds a window with tabs in-process, hands each opened view a made-up open result, and counts
// pixels of one colour in what a tab draws. The tests change the background settings directly in
// the record, then run the main loop until the expected colour turns up, since drawing and picture
// loading finish some time after they are asked for. The record outlives the window: teardown
// destroys the window first and frees the record after it.
class CanvasBgOnWidgets : public ::testing::Test {
protected:
    AppWindow app{};

    void SetUp() override
    {
        ASSERT_TRUE(gtk_init_for_test()) << "no display for GTK";
        fixture_app_init(&app, 800);
        app.open_zoom = 2; /* 100 %: small pages with the background round them */
        app.window = GTK_WINDOW(gtk_window_new());
        // Clears the record's pointers to the window and its widgets on destruction, so that
        // TearDown does not destroy a window that is already gone.
        g_signal_connect(app.window, "destroy", G_CALLBACK(tabs_window_forget), &app);
        gtk_window_set_child(app.window, tabs_column_new(&app, false));
        gtk_window_set_default_size(app.window, 800, 600);
        gtk_window_present(app.window);
    }
    void TearDown() override
    {
        if (app.window) {
            // Set before the destruction, so that handlers running during it already find the
            // record closing.
            app.closing = 1;
            gtk_window_destroy(app.window);
        }
        // Lets work left over from the window run while the record still exists; the limit keeps a
        // source that is always ready from holding up the teardown.
        run_pending_events(50);
        fixture_app_free(&app);
        canvasbg_reset_image(&app.view_host);
        g_free(app.canvas_bg_image);
    }

    DocView *open_loaded(const char *path)
    {
        DocView *view = app_open_document(&app, path);
        // The result carries the view's own doc_id, which ties it to this tab; the path need not
        // exist on disk.
        dispatch_result(&app, fixture_open_result(view->doc_id, 2, DOC_KIND_PDF, 200, 150));
        run_pending_events(50);
        return view;
    }

    /* How many pixels of the tab's page area have the colour, within a few
     * levels, once it has drawn. */
    int pixels_of(DocView *view, unsigned long rgb)
    {
        GtkWidget *overlay = gtk_widget_get_parent(view->background);
        Shot shot;
        // The condition stores each shot as it tests it, so the one that ended the wait is the one
        // counted. After 5 s without a drawing the shot is empty and the count is 0.
        pump_until(&app, [&] { return !(shot = widget_shot(overlay)).pixels.empty(); }, 5);
        int n = 0;
        for (unsigned long p : shot.pixels) {
            // Each 8-bit channel is compared by itself, as signed ints so that a difference below
            // zero does not wrap. For 0x00ff00, 0x02fd01 counts (off by 2, 2 and 1), but 0x00fb00
            // does not (green off by 4).
            bool near = true;
            for (int shift : {0, 8, 16})
                near = near && abs((int)((p >> shift) & 0xff) - (int)((rgb >> shift) & 0xff)) <= 3;
            n += near;
        }
        return n;
    }
};

TEST_F(CanvasBgOnWidgets, TheColourShowsAroundThePagesAndTheThemeLeavesIt)
{
    DocView *view = open_loaded("/docs/a.pdf");
    ASSERT_NE(view->background, nullptr);
    GtkWidget *overlay = gtk_widget_get_parent(view->background);
    ASSERT_TRUE(GTK_IS_OVERLAY(overlay));
    EXPECT_EQ(gtk_overlay_get_child(GTK_OVERLAY(overlay)), view->background)
        << "the background is the overlay's main child";
    EXPECT_EQ(gtk_widget_get_parent(GTK_WIDGET(view->scrolled)), overlay);
    EXPECT_FALSE(gtk_widget_get_can_target(view->background));

    const unsigned long green = 0x00ff00;
    EXPECT_EQ(pixels_of(view, green), 0) << "the theme's background";

    app.canvas_bg = CANVAS_BG_COLOR;
    const float colour[4] = {0, 1, 0, 1};
    memcpy(app.canvas_bg_color, colour, sizeof colour);
    canvasbg_redraw_all(&app.view_host);
    int shown = 0;
    EXPECT_TRUE(pump_until(&app, [&] { return (shown = pixels_of(view, green)) > 0; }, 5));
    const int area = gtk_widget_get_width(overlay) * gtk_widget_get_height(overlay);
    EXPECT_GT(shown, area / 3) << "round two pages of 200 x 150 points";
}

TEST_F(CanvasBgOnWidgets, APictureIsLoadedOnceForAllTabsAndShowsBehindThePages)
{
    g_autoptr(GdkPixbuf) red = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 64, 48);
    // The fill colour is RGBA, so this is opaque red; pixels_of takes the same red as 0xff0000.
    gdk_pixbuf_fill(red, 0xff0000ff);
    std::string path = fixture_path("red.png");
    ASSERT_TRUE(gdk_pixbuf_save(red, path.c_str(), "png", nullptr, nullptr));
    app.canvas_bg = CANVAS_BG_PICTURE;
    // A copy from g_strdup, because TearDown releases it with g_free.
    app.canvas_bg_image = g_strdup(path.c_str());

    DocView *first = open_loaded("/docs/a.pdf");
    DocView *second = open_loaded("/docs/b.pdf");
    ASSERT_TRUE(pump_until(&app, [&] { return app.canvas_bg_surface != nullptr; }, 10))
        << "the picture never arrived";
    EXPECT_EQ(app.canvas_bg_generation, 1) << "one load for both tabs";
    EXPECT_STREQ(app.canvas_bg_loaded_path, path.c_str());
    EXPECT_EQ(cairo_image_surface_get_width(app.canvas_bg_surface), 64);

    int shown = 0;
    EXPECT_TRUE(pump_until(&app, [&] { return (shown = pixels_of(second, 0xff0000)) > 0; }, 5))
        << "the current tab shows no picture";
    // The tab opened last was current until here; the first one has to be shown before it can
    // draw.
    gtk_notebook_set_current_page(app.notebook, 0);
    EXPECT_TRUE(pump_until(&app, [&] { return (shown = pixels_of(first, 0xff0000)) > 0; }, 5))
        << "the other tab shows no picture";
    // Still 1 after the switch: showing the other tab started no second load.
    EXPECT_EQ(app.canvas_bg_generation, 1);
}

} // namespace
