/* The whole main window of the real program under a virtual display: with a
 * document open it shows the header row, the drawn page and the status row,
 * and the File menu and the main menu open as popovers. In-process, a
 * document without pages is named in the error bar and offers nothing that
 * leads to a page, while a tab with pages offers it all. */
#include <gtest/gtest.h>
#include <glib.h>

#include <string.h>

#include <string>

#include "canvas/docview.h"
#include "canvas/zoom.h"
#include "fixtures.h"
#include "fixtures_docs.h"
#include "fixtures_sig_pdf.h"
#include "shell/bars.h"
#include "shell/commands.h"
#include "shell/findbar.h"
#include "shell/protect.h"
#include "shell/tabs.h"
/* After gtest: Xlib's macros (None, Bool ...) would break its headers. */
#include "gui/gui_support.h"

#include <X11/keysym.h>

namespace {

ProgramSetup with_document(const std::string &document)
{
    return program_with_document(document, "config-window");
}

/* The main window, not a popover: wider than this. */
const int MAIN_WINDOW_MIN_WIDTH = 200;

/* The window's area of the screen, popovers included. */
Shot screenshot(Window w)
{
    return x_screenshot(w, true);
}

/* Header row at the top, status row at the bottom, the page between. */
const int ROW = 30;

bool page_drawn(const Shot &shot)
{
    int white, dark;
    shot.count(shot.width / 10, ROW + 10, shot.width * 9 / 10, shot.height - ROW - 10, &white,
               &dark);
    int total = (shot.width * 8 / 10) * (shot.height - 2 * ROW - 20);
    return white > total / 2 && dark > 50;
}

bool wait_for_page(Window w, Shot *out, int seconds)
{
    for (int i = 0; i < seconds * 10; i++) {
        *out = screenshot(w);
        if (out->width > 0 && page_drawn(*out))
            return true;
        g_usleep(100000);
    }
    return false;
}

/* Clicks (x, y) until the region differs from before in at least `pixels`
 * pixels: without a window manager a click can go to giving the window its
 * focus. */
bool click_until_change(Window w, int x, int y, const Shot &before, int x0, int y0, int x1,
                        int y1, int pixels, int *seen)
{
    for (int i = 0; i < 45; i++) {
        if (i % 15 == 0)
            x_click_at(w, x, y);
        g_usleep(100000);
        Shot now = screenshot(w);
        *seen = now.width == before.width ? now.changed(before, x0, y0, x1, y1) : 0;
        if (*seen >= pixels)
            return true;
    }
    return false;
}

class MainWindow : public XTestProgramTest {
protected:
    /* The program's main window once its page is drawn (shot in before),
     * with the pointer in its middle: without a window manager, keys go to
     * the window under the pointer. */
    void wait_for_keys(Program &p, Window *w, Shot *before)
    {
        *w = p.wait_window(30, MAIN_WINDOW_MIN_WIDTH);
        ASSERT_NE(*w, 0u) << "no window appeared";
        ASSERT_TRUE(wait_for_page(*w, before, 30)) << "the page was not drawn";
        x_move_pointer(*w, before->width / 2, before->height / 2);
        g_usleep(200000);
    }
};

TEST_F(MainWindow, ShowsHeaderPageAndStatusRowsAndItsMenusOpen)
{
    Program p(with_document(fixture_pdf("window-3.pdf", 3)));
    Window w = p.wait_window(30, MAIN_WINDOW_MIN_WIDTH);
    ASSERT_NE(w, 0u) << "no window appeared";
    Shot shot;
    ASSERT_TRUE(wait_for_page(w, &shot, 30)) << "the page was not drawn";

    /* Header: the "File" button's text at the left; the row is the window's
     * background, not the page. */
    int white, dark;
    shot.count(0, 0, 80, ROW, &white, &dark);
    EXPECT_GT(dark, 20) << "no File button in the header row";
    EXPECT_LT(white, 80 * ROW / 2) << "the header row shows the page";
    /* Status row: the page number and count ("1 / 3") and the zoom. */
    shot.count(0, shot.height - ROW, shot.width, shot.height, &white, &dark);
    EXPECT_GT(dark, 40) << "no page count or zoom in the status row";
    EXPECT_LT(white, shot.width * ROW / 2) << "the status row shows the page";

    /* The File menu drops down below its button over the page. */
    int seen = 0;
    EXPECT_TRUE(click_until_change(w, 25, ROW / 2, shot, 0, ROW + 4, 260, ROW + 200, 2000, &seen))
        << "the File menu did not open (" << seen << " pixels changed)";
    x_press_key(XK_Escape);
    g_usleep(500000);
    Shot closed = screenshot(w);
    EXPECT_TRUE(page_drawn(closed));

    /* The main menu opens from the right end of the header row. */
    EXPECT_TRUE(click_until_change(w, closed.width - 14, ROW / 2, closed, closed.width - 260,
                                   ROW + 4, closed.width, ROW + 300, 4000, &seen))
        << "the main menu did not open (" << seen << " pixels changed)";
    x_press_key(XK_Escape);
    if (g_getenv("WINDOW_TEST_SHOTS")) {
        fixture_screenshot(std::string(g_getenv("WINDOW_TEST_SHOTS")) + "/window.png");
    }
    EXPECT_TRUE(p.running());
}

/* Page Down goes to the next page, as the key table says, not one screen
 * down: on pages three screens tall only the next page changes the page
 * number in the status row. */
TEST_F(MainWindow, PageDownShowsTheNextPage)
{
    Program p(with_document(fixture_pdf("window-tall.pdf", 3, 612, 2400)));
    Window w = 0;
    Shot before;
    ASSERT_NO_FATAL_FAILURE(wait_for_keys(p, &w, &before));
    x_press_key(XK_Page_Down);
    int seen = 0;
    for (int i = 0; i < 30 && seen < 20; i++) {
        g_usleep(100000);
        Shot now = screenshot(w);
        seen = now.width == before.width
                   ? now.changed(before, 0, before.height - ROW, before.width, before.height)
                   : 0;
    }
    EXPECT_GE(seen, 20) << "the page number did not change";
    EXPECT_TRUE(p.running());
}

/* A damaged file, repaired on open, with a page that cannot be read: the
 * error bar shows both messages, a line each, then the find bar opens below
 * it, at the window's width and narrower. The program runs with fatal
 * criticals, so a bar that measures other than it draws ("Expect
 * overlapping widgets") ends it. */
TEST_F(MainWindow, TheErrorAndFindBarsShowWithoutACritical)
{
    std::string text = fixture_read_file(fixture_doc_broken_tree_pdf(BrokenTree::CYCLIC_KID));
    size_t at = text.rfind("startxref");
    ASSERT_NE(at, std::string::npos);
    /* A cross-reference table that is not where the trailer says. */
    text = text.substr(0, at) + "startxref\n7\n%%EOF\n";
    const std::string damaged = fixture_path("window-damaged.pdf");
    fixture_write_file(damaged, text);
    Program p(with_document(damaged));
    Window w = 0;
    Shot before;
    ASSERT_NO_FATAL_FAILURE(wait_for_keys(p, &w, &before));
    x_press_chord({XK_Control_L, XK_f});
    g_usleep(1000000);
    for (int width : {before.width * 2 / 3, before.width / 2}) {
        XResizeWindow(x_display(), w, width, before.height);
        XFlush(x_display());
        g_usleep(700000);
    }
    EXPECT_TRUE(p.running()) << "the program ended, status " << p.status;
    x_request_close(w);
    ASSERT_TRUE(p.wait_exit(20)) << "the program did not end when its window closed";
    EXPECT_TRUE(p.exited_cleanly()) << "status " << p.status;
}

/* ---- a document without pages, in-process ---- */

class EmptyDocumentOnTheMainWindow : public MainWindowTest {};

/* A signed PDF of one page, or (empty) whose page tree is empty: its
 * signature is listed all the same. */
std::string signed_pdf(const std::string &name, bool empty)
{
    SigPrepareOptions o;
    if (empty)
        o.objects = {{SIGFIX_PAGES, "<< /Type /Pages /Kids [] /Count 0 >>"}};
    return sigpdf_prepare_signed(name, test_pki().signer, {}, o).path;
}

TEST_F(EmptyDocumentOnTheMainWindow, IsNamedAndOffersNothingThatLeadsToAPage)
{
    app.verify_signatures_on_open = 1;
    DocView *paged = open(signed_pdf("paged.pdf", false));
    ASSERT_NE(paged, nullptr);
    DocView *empty = app_open_document(&app, signed_pdf("empty.pdf", true).c_str());
    ASSERT_NE(empty, nullptr);
    ASSERT_TRUE(pump_until([&] { return empty->loaded && empty->signatures_known; }, 30))
        << "not opened, or no signature results";
    pump_for(0.3);
    ASSERT_EQ(app_current_view(&app), empty);
    ASSERT_EQ(empty->page_count, 0);
    ASSERT_EQ(empty->signature_count, 1);
    EXPECT_TRUE(shows_label(GTK_WIDGET(app.window), "empty.pdf has no pages"));

    /* The controls of each tab, the shield once its bar is open. */
    auto expect_controls = [&](bool sensitive) {
        app_bar_open(&app, BAR_PROTECT);
        ASSERT_EQ(app_current_bar_mode(&app), BAR_PROTECT);
        ProtectBar *bar = app.protect_bar;
        for (GtkWidget *w : {app.prev_page_button, app.next_page_button, app.outline_toggle,
                             app.search_toggle, app.zoom_in_button, app.zoom_out_button,
                             app.fit_width_button, app.fit_page_button})
            EXPECT_EQ(gtk_widget_is_sensitive(w), sensitive)
                << gtk_widget_get_tooltip_text(w);
        EXPECT_TRUE(gtk_widget_get_visible(bar->sig_button));
        EXPECT_EQ(gtk_widget_is_sensitive(bar->sig_button), sensitive);
        /* No zoom is shown without pages, and the zoom command does
         * nothing, from the button (as a click runs it) or a key. */
        const char *zoom = gtk_label_get_label(GTK_LABEL(app.zoom_label));
        EXPECT_EQ(strcmp(zoom, "--%") != 0, sensitive) << zoom;
        EXPECT_EQ(gtk_widget_is_sensitive(app.zoom_label), sensitive);
        DocView *view = app_current_view(&app);
        double scale = view->scale;
        g_signal_emit_by_name(app.zoom_in_button, "clicked");
        EXPECT_EQ(view->scale != scale, sensitive);
        docview_set_scale(view, scale);
        commands_update(&app); /* as before a key's command */
        EXPECT_EQ(commands_activate(GTK_WIDGET(app.window), "zoom-in"), sensitive);
        EXPECT_EQ(view->scale != scale, sensitive);
        docview_set_scale(view, scale);
        /* Ctrl+F opens the find bar only where it can search. */
        findbar_open(&app);
        EXPECT_EQ(app_current_bar_mode(&app) == BAR_SEARCH, sensitive);
        app_bar_set(&app, BAR_NONE);
    };
    {
        SCOPED_TRACE("no pages");
        expect_controls(false);
    }
    gtk_notebook_set_current_page(app.notebook, 0);
    pump_for(0.2);
    ASSERT_EQ(app_current_view(&app), paged);
    {
        SCOPED_TRACE("pages");
        expect_controls(true);
    }
    gtk_notebook_set_current_page(app.notebook, 1);
    pump_for(0.2);
    ASSERT_EQ(app_current_view(&app), empty);
    {
        SCOPED_TRACE("no pages again");
        expect_controls(false);
    }
}

} // namespace
