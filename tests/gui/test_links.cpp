/* Pointer and links on a real page area: the document is opened by the real
 * worker in this process, the window is shown on the virtual display, and the
 * pointer is driven through XTest like a user's. A click on an internal link
 * moves the view to its page; the page menu's "Save image..." writes the
 * image as a PNG file, and a PNG that cannot be written shows the error; its
 * markup rows mark up the selected text, change the kind of the markup under
 * the click and clear it. */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gdk/x11/gdkx.h>
/* After gtest and GTK: Xlib's macros would break them. */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <glib/gstdio.h>
#include <string.h>

#include <functional>
#include <string>

#include "canvas/docview.h"
#include "canvas/layout.h"
#include "canvas/links.h"
#include "canvas/page_canvas.h"
#include "canvas/annot/markup.h"
#include "canvas/page_menu.h"
#include "canvas/pointer.h"
#include "fixtures.h"
#include "fixtures_docs.h"
#include "fixtures_edition.h"
#include "fixtures_images.h"
#include "fixtures_app.h"
#include "shell/app.h"
#include "shell/dialogs/result_dialogs.h"
#include "shell/dispatch.h"
#include "shell/errorbar.h"
#include "worker/worker.h"
#include "gui/gui_support.h"

namespace {

class PageAreaPointer : public PageAreaTest {
protected:
    void SetUp() override
    {
        PageAreaTest::SetUp();
        if (HasFatalFailure())
            return;
        int event, error, major, minor;
        ASSERT_TRUE(XTestQueryExtension(xdisplay(), &event, &error, &major, &minor));
        app.link_allow_internal = 1;
    }

    static Display *xdisplay()
    {
        return gdk_x11_display_get_xdisplay(gdk_display_get_default());
    }

    /* The root-window position of a point of a page (page points). */
    void root_point(int32_t page, double px, double py, int *rx, int *ry)
    {
        PageRect r = {px, py, px, py};
        double cx, cy, w, h, ox, oy;
        docview_page_rect_to_canvas(view, page, &r, &cx, &cy, &w, &h);
        page_canvas_to_canvas_coords(view->canvas, 0, 0, &ox, &oy);
        graphene_point_t in = GRAPHENE_POINT_INIT((float)(cx - ox), (float)(cy - oy)), out;
        ASSERT_TRUE(gtk_widget_compute_point(view->canvas, window, &in, &out));
        double sx, sy;
        gtk_native_get_surface_transform(GTK_NATIVE(window), &sx, &sy);
        GdkSurface *surface = gtk_native_get_surface(GTK_NATIVE(window));
        Window child;
        XTranslateCoordinates(xdisplay(), gdk_x11_surface_get_xid(surface),
                              DefaultRootWindow(xdisplay()), (int)(out.x + sx), (int)(out.y + sy),
                              rx, ry, &child);
    }

    void move_to(int32_t page, double px, double py)
    {
        int x = 0, y = 0;
        root_point(page, px, py, &x, &y);
        XTestFakeMotionEvent(xdisplay(), DefaultScreen(xdisplay()), x, y, CurrentTime);
        XFlush(xdisplay());
        pump_until([] { return false; }, 0.2);
    }

    void click(int button)
    {
        XTestFakeButtonEvent(xdisplay(), button, True, CurrentTime);
        XFlush(xdisplay());
        pump_until([] { return false; }, 0.05);
        XTestFakeButtonEvent(xdisplay(), button, False, CurrentTime);
        XFlush(xdisplay());
    }

    double scroll_value()
    {
        GtkAdjustment *vadj = docview_vadjustment(view);
        return vadj ? gtk_adjustment_get_value(vadj) : -1;
    }
};

/* The first link of page 1 of links.pdf: GoTo page 3, y 700 (PDF space). */
TEST_F(PageAreaPointer, AClickOnAnInternalLinkMovesToItsPage)
{
    open(fixture_doc_links_pdf());
    ASSERT_GT(view->pages[0].link_count, 0);
    const LinkInfo link = view->pages[0].links[0];
    ASSERT_EQ(link.target_page, 2);
    EXPECT_EQ(scroll_value(), 0);

    move_to(0, (link.x0 + link.x1) / 2, (link.y0 + link.y1) / 2);
    EXPECT_STREQ(view->cursor_name, "pointer") << "a link under the pointer";
    click(1);
    ASSERT_TRUE(pump_until([&] { return docview_current_page(view) == 2; }, 5))
        << "still on page " << docview_current_page(view) + 1;
    EXPECT_NEAR(scroll_value(), view->pages[2].y + link.target_y * view->scale, 1.5);
    EXPECT_FALSE(gtk_widget_get_visible(app.error_bar));

    /* With internal links off, the click only explains itself. */
    app.link_allow_internal = 0;
    GtkAdjustment *vadj = docview_vadjustment(view);
    gtk_adjustment_set_value(vadj, 0);
    pump_until([] { return false; }, 0.2);
    move_to(0, (link.x0 + link.x1) / 2, (link.y0 + link.y1) / 2);
    click(1);
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_visible(app.error_bar); }, 5));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(app.error_label)),
                 "This link requests a jump within this document: not allowed (Settings > "
                 "Security > Follow links within the document)");
    EXPECT_EQ(scroll_value(), 0);
}

/* A link that works takes away the message of the last link that did not
 * (one leading out of the document), and no other message. */
TEST_F(PageAreaPointer, ALinkThatWorksTakesAwayTheLastLinksRefusalOnly)
{
    open(fixture_doc_links_pdf());
    ASSERT_GT(view->pages[0].link_count, 0);
    const LinkInfo link = view->pages[0].links[0];
    ASSERT_EQ(link.target_page, 2);
    auto click_link = [&] {
        gtk_adjustment_set_value(docview_vadjustment(view), 0);
        pump_until([] { return false; }, 0.2);
        move_to(0, (link.x0 + link.x1) / 2, (link.y0 + link.y1) / 2);
        click(1);
        ASSERT_TRUE(pump_until([&] { return docview_current_page(view) == 2; }, 5))
            << "still on page " << docview_current_page(view) + 1;
        pump_until([] { return false; }, 0.1);
    };

    link_activate_uri(view, "https://example.org/");
    ASSERT_TRUE(gtk_widget_get_visible(app.error_bar));
    EXPECT_TRUE(g_str_has_prefix(gtk_label_get_text(GTK_LABEL(app.error_label)),
                                 "This link requests opening an address"));
    ASSERT_NO_FATAL_FAILURE(click_link());
    EXPECT_FALSE(gtk_widget_get_visible(app.error_bar)) << "the refusal stayed";

    app_show_doc_error(&app, view->doc_id, "Unable to save: disk full");
    ASSERT_TRUE(gtk_widget_get_visible(app.error_bar));
    ASSERT_NO_FATAL_FAILURE(click_link());
    EXPECT_TRUE(gtk_widget_get_visible(app.error_bar));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(app.error_label)),
                 "Unable to save: disk full");
}

GtkWidget *find_button(GtkWidget *root, const char *label)
{
    for (GtkWidget *child = gtk_widget_get_first_child(root); child;
         child = gtk_widget_get_next_sibling(child)) {
        if (GTK_IS_LABEL(child) && strcmp(gtk_label_get_text(GTK_LABEL(child)), label) == 0) {
            GtkWidget *up = child;
            while (up && !GTK_IS_BUTTON(up))
                up = gtk_widget_get_parent(up);
            return up;
        }
        if (GtkWidget *found = find_button(child, label))
            return found;
    }
    return NULL;
}

bool is_file_chooser(GtkWidget *w)
{
    return GTK_IS_FILE_CHOOSER_DIALOG(w);
}

GtkWidget *file_chooser_dialog(void)
{
    return find_toplevel(is_file_chooser, true);
}

/* The visible alert, or nullptr. */
GtkWidget *shown_alert(void)
{
    return find_toplevel([](GtkWidget *w) { return GTK_IS_MESSAGE_DIALOG(w) != 0; }, true);
}

/* A JPEG image is saved as its own JPEG file under the name proposed with
 * ".jpg"; an alert then names the file and its folder. */
TEST_F(PageAreaPointer, SaveImageWritesTheJpegSaysWhereAndAFailedWriteIsShown)
{
    open(fixture_image_pdf());
    const double *jpeg = FIXTURE_IMAGE_RECTS[0];
    /* Hovering asks for the page's image rectangles. */
    move_to(0, (jpeg[0] + jpeg[2]) / 2, (jpeg[1] + jpeg[3]) / 2);
    ASSERT_TRUE(pump_until([&] { return view->pages[0].image_rects_known != 0; }, 10));

    click(3);
    ASSERT_TRUE(pump_until([&] { return view->context_popover &&
                                        gtk_widget_get_visible(view->context_popover); },
                           5))
        << "no page menu";
    EXPECT_EQ(view->context_image_page, 0);
    EXPECT_EQ(view->context_image_index, 0);
    GtkWidget *save = find_button(view->context_popover, "Save image...");
    ASSERT_NE(save, nullptr);
    EXPECT_NE(find_button(view->context_popover, "Copy image"), nullptr);
    EXPECT_NE(find_button(view->context_popover, "Show image metadata"), nullptr);
    g_signal_emit_by_name(save, "clicked");

    GtkWidget *dialog = NULL;
    ASSERT_TRUE(pump_until([&] { return (dialog = file_chooser_dialog()) != NULL; }, 10))
        << "no Save dialog";
    /* It proposes the document's name with the page, in the document's
     * folder. */
    pump_until([] { return false; }, 0.3);
    g_autofree char *proposed = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog));
    g_autofree char *expected = result_dialog_image_name(view->path, 0, true);
    EXPECT_STREQ(proposed, expected);
    EXPECT_TRUE(g_str_has_suffix(proposed, ".jpg")) << proposed;
    g_autoptr(GFile) start = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
    g_autofree char *start_path = start ? g_file_get_path(start) : nullptr;
    g_autofree char *document_folder = g_path_get_dirname(view->path);
    EXPECT_STREQ(start_path, document_folder);
    std::string folder = fixture_dir() + "/saved-images";
    g_mkdir_with_parents(folder.c_str(), 0755);
    std::string target = folder + "/image.jpg";
    g_remove(target.c_str());
    /* The full path typed into the name field, as a user may. */
    pump_until([] { return false; }, 0.3);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), target.c_str());
    /* The Save button, as a user would press it: the chooser checks the name
     * and the folder before it answers. */
    GtkWidget *accept = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    ASSERT_NE(accept, nullptr);
    pump_until([] { return false; }, 0.3);
    g_signal_emit_by_name(accept, "clicked");
    ASSERT_TRUE(pump_until([&] { return g_file_test(target.c_str(), G_FILE_TEST_EXISTS); }, 10))
        << "no image written";
    GtkWidget *alert = nullptr;
    ASSERT_TRUE(pump_until([&] { return (alert = shown_alert()) != nullptr; }, 5))
        << "nothing said the image was saved";
    EXPECT_EQ(string_property(alert, "text"), "Image saved");
    EXPECT_EQ(string_property(alert, "secondary-text"),
              "Saved as image.jpg in " + folder + ".");
    gtk_window_destroy(GTK_WINDOW(alert));
    pump_until([] { return false; }, 0.2);
    std::string written = fixture_read_file(target);
    ASSERT_GT(written.size(), 3u);
    EXPECT_EQ(written.substr(0, 3), "\xFF\xD8\xFF") << "not the JPEG file";

    GError *error = NULL;
    GdkTexture *texture = gdk_texture_new_from_filename(target.c_str(), &error);
    ASSERT_NE(texture, nullptr) << (error ? error->message : "");
    EXPECT_EQ(gdk_texture_get_width(texture), FIXTURE_JPEG_WIDTH);
    EXPECT_EQ(gdk_texture_get_height(texture), FIXTURE_JPEG_HEIGHT);
    g_object_unref(texture);
    EXPECT_FALSE(gtk_widget_get_visible(app.error_bar));

    /* The same bytes to a folder that does not exist: the error bar says so. */
    gchar *contents = NULL;
    gsize length = 0;
    ASSERT_TRUE(g_file_get_contents(target.c_str(), &contents, &length, NULL));
    GBytes *png = g_bytes_new_take(contents, length);
    std::string missing = folder + "/no-such-folder/image.png";
    EXPECT_EQ(pagemenu_write_image(&app.view_host, missing.c_str(), png), 0);
    g_bytes_unref(png);
    EXPECT_TRUE(gtk_widget_get_visible(app.error_bar));
    std::string shown = gtk_label_get_text(GTK_LABEL(app.error_label));
    EXPECT_EQ(shown.rfind("Unable to save the image: ", 0), 0u) << shown;
    EXPECT_NE(shown.find("no-such-folder"), std::string::npos) << shown;
}

/* A right click on an image as soon as the pointer gets there, before the
 * page's image rectangles have come, still offers the image rows. */
TEST_F(PageAreaPointer, ARightClickWithoutRestingOnAnImageOffersTheImageRows)
{
    /* The pointer off the window, so that opening asks for no rectangles. */
    Screen *screen = DefaultScreenOfDisplay(xdisplay());
    XTestFakeMotionEvent(xdisplay(), DefaultScreen(xdisplay()), WidthOfScreen(screen) - 1,
                         HeightOfScreen(screen) - 1, CurrentTime);
    XFlush(xdisplay());
    open(fixture_image_pdf());
    ASSERT_EQ(view->pages[0].image_rects_known, 0);

    const double *jpeg = FIXTURE_IMAGE_RECTS[0];
    int x = 0, y = 0;
    root_point(0, (jpeg[0] + jpeg[2]) / 2, (jpeg[1] + jpeg[3]) / 2, &x, &y);
    XTestFakeMotionEvent(xdisplay(), DefaultScreen(xdisplay()), x, y, CurrentTime);
    XTestFakeButtonEvent(xdisplay(), 3, True, CurrentTime);
    XTestFakeButtonEvent(xdisplay(), 3, False, CurrentTime);
    XFlush(xdisplay());
    /* The events handled without taking any worker result: the click comes
     * before the rectangles. */
    for (int i = 0; i < 40; i++) {
        run_pending_events();
        g_usleep(10000);
    }
    ASSERT_EQ(view->pages[0].image_rects_known, 0);

    ASSERT_TRUE(pump_until([&] { return view->context_popover &&
                                        gtk_widget_get_visible(view->context_popover); },
                           10))
        << "no page menu";
    EXPECT_EQ(view->context_image_page, 0);
    EXPECT_EQ(view->context_image_index, 0);
    for (const char *row : {"Copy image", "Save image...", "Show image metadata"})
        EXPECT_NE(find_button(view->context_popover, row), nullptr) << row;
    gtk_popover_popdown(GTK_POPOVER(view->context_popover));
}

TEST_F(PageAreaPointer, PageMenuMarksUpChangesAndClearsMarkup)
{
    FullEdition full;
    open(fixture_doc_text_pdf());
    auto menu_shown = [&] {
        return view->context_popover && gtk_widget_get_visible(view->context_popover);
    };
    /* A button-3 click at a page point, repeated while no menu shows: the
     * first click after a menu closed may only end the gesture of the last. */
    auto menu_row = [&](double px, double py, const char *label) -> GtkWidget * {
        move_to(0, px, py);
        for (int attempt = 0; attempt < 3 && !menu_shown(); attempt++) {
            click(3);
            pump_until(menu_shown, 3);
        }
        return menu_shown() ? find_button(view->context_popover, label) : NULL;
    };
    auto press_row = [&](GtkWidget *row) {
        g_signal_emit_by_name(row, "clicked");
        pump_until([&] { return !menu_shown(); }, 5);
        pump_until([] { return false; }, 0.3);
    };

    /* A text selection offers the four kinds; a row marks it up and ends it. */
    view->sel_page = 0;
    view->sel_rects = g_new0(PageRect, 1);
    view->sel_rects[0] = {100, 100, 300, 130};
    view->sel_rect_count = 1;
    GtkWidget *row = menu_row(200, 115, "Strikethrough");
    ASSERT_NE(row, nullptr) << "no markup rows for the selection";
    EXPECT_NE(find_button(view->context_popover, "Highlight text"), nullptr);
    press_row(row);
    ASSERT_EQ(view->markups->len, 1u);
    EXPECT_EQ(((MarkupItem *)g_ptr_array_index(view->markups, 0))->kind, MARKUP_STRIKEOUT);
    EXPECT_EQ(view->sel_page, -1);

    /* Markup under the click: the other three kinds and Clear formatting. */
    row = menu_row(200, 115, "Squiggly underline");
    ASSERT_NE(row, nullptr) << "no markup section";
    EXPECT_EQ(find_button(view->context_popover, "Strikethrough"), nullptr);
    EXPECT_NE(find_button(view->context_popover, "Clear formatting"), nullptr);
    press_row(row);
    ASSERT_EQ(view->markups->len, 1u);
    EXPECT_EQ(((MarkupItem *)g_ptr_array_index(view->markups, 0))->kind, MARKUP_SQUIGGLY);

    row = menu_row(200, 115, "Clear formatting");
    ASSERT_NE(row, nullptr);
    press_row(row);
    EXPECT_EQ(view->markups->len, 0u);
    EXPECT_TRUE(view->undo && view->undo->len == 3) << "one step per command";
}

} // namespace
