/* The application's side of a view's host: the calls a view makes reach the
 * request queue, the error bar and the tabs, and a change the view tells
 * refreshes the status-bar labels and the loading label. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas/docview.h"
#include "canvas/zoom.h"
#include "common/pixel_buffer.h"
#include "fixtures_app.h"
#include "shell/app.h"
#include "shell/dispatch.h"

namespace {

// Drives an AppWindow put together by hand, with no real window: plain labels take the place of
// the status bar's widgets, so a test can call through view->host and read the outcome as text.
// The widgets vector owns what the tests put into app, and view stays null when there is no
// display.
class AppHost : public ::testing::Test {
protected:
    AppWindow app = {};
    DocView *view = nullptr;
    std::vector<GtkWidget *> widgets;

    // Sinks the floating reference, so the widget lives without a parent until TearDown drops it.
    // The returned pointer is borrowed: callers must not unref it.
    GtkWidget *widget(GtkWidget *w)
    {
        widgets.push_back(GTK_WIDGET(g_object_ref_sink(w)));
        return w;
    }

    void SetUp() override
    {
        if (!gtk_init_check() || !gdk_display_get_default())
            GTEST_SKIP() << "no display";
        fixture_app_init(&app, 800);
        view = fixture_add_view(&app, "/tmp/doc.pdf");
        app.notebook = GTK_NOTEBOOK(widget(gtk_notebook_new()));
        // One empty page, to match the one view added above.
        gtk_notebook_append_page(app.notebook, gtk_label_new(""), nullptr);
        app.page_entry = widget(gtk_label_new(""));
        app.page_count_label = widget(gtk_label_new(""));
        app.zoom_label = widget(gtk_label_new(""));
        app.loading_label = widget(gtk_label_new(""));
        app.error_bar = widget(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
        app.error_label = widget(gtk_label_new(""));
        // GTK 4 widgets start out visible; hidden here, the bar can only be seen later if
        // show_error showed it.
        gtk_widget_set_visible(app.error_bar, FALSE);
    }

    void TearDown() override
    {
        // GoogleTest runs TearDown even after a skip in SetUp, and then nothing was set up to
        // free.
        if (!view)
            return;
        // The application goes first, while the references held here still keep its widgets alive.
        fixture_app_free(&app);
        for (GtkWidget *w : widgets)
            g_object_unref(w);
    }

    std::string text(GtkWidget *label) { return gtk_label_get_text(GTK_LABEL(label)); }
};

} // namespace

TEST(PageEntry, WidthIsThePageCountsDigits)
{
    // 9 and 10 lie on either side of a change of width; zero still takes one digit, and a minus
    // sign is not counted, so -350 gives 3.
    struct {
        int32_t n, digits;
    } cases[] = {{12, 2}, {9, 1}, {10, 2}, {2000, 4}, {0, 1}, {-350, 3}};
    for (const auto &c : cases)
        EXPECT_EQ(app_decimal_digits(c.n), c.digits) << c.n;
}

TEST(PageEntry, ShowsThePageFromOneAndZeroWithoutPages)
{
    // The current page counts from zero, so 4 of 5 shows 5. Out of range it is held to the ends: 7
    // of 5 shows 5 and -1 shows 1. With a count of zero the answer is 0, whatever the current
    // page.
    struct {
        int32_t current, count, shown;
    } cases[] = {{0, 1, 1}, {4, 5, 5}, {0, 0, 0}, {3, 0, 0}, {7, 5, 5}, {-1, 5, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(app_shown_page_number(c.current, c.count), c.shown)
            << c.current << " of " << c.count;
}

TEST_F(AppHost, CallsReachTheQueueTheErrorBarAndTheTabs)
{
    const ViewHost *host = view->host;
    ASSERT_EQ(host, &app.view_host);
    EXPECT_EQ(app_of_view(view), &app);

    host->submit(host->data, fixture_request({RENDER, view->doc_id, 1, 0}), false);
    // With the last argument true, this request comes out ahead of the one submitted before it.
    host->submit(host->data, fixture_request({RENDER, view->doc_id, 2, 0}), true);
    EXPECT_EQ(fixture_take_queued(&app),
              (std::vector<Queued>{{RENDER, view->doc_id, 2, 0}, {RENDER, view->doc_id, 1, 0}}));

    host->show_error(host->data, view->doc_id, "Unable to render page 3: broken");
    EXPECT_TRUE(gtk_widget_get_visible(app.error_bar));
    EXPECT_EQ(text(app.error_label), "Unable to render page 3: broken");
    // Messages are kept by document id, and -1 has an entry of its own. Each takes a line, and a
    // null text clears just that id's message; the bar hides once none is left.
    host->show_error(host->data, -1, "Unable to save the image: denied");
    EXPECT_EQ(text(app.error_label),
              "Unable to render page 3: broken\nUnable to save the image: denied");
    host->show_error(host->data, view->doc_id, nullptr);
    EXPECT_EQ(text(app.error_label), "Unable to save the image: denied");
    host->show_error(host->data, -1, nullptr);
    EXPECT_FALSE(gtk_widget_get_visible(app.error_bar));

    EXPECT_EQ(host->view_by_id(host->data, view->doc_id), view);
    EXPECT_EQ(host->view_by_id(host->data, view->doc_id + 1), nullptr);
}

TEST_F(AppHost, ChangesRefreshTheLabelsOfTheCurrentTab)
{
    dispatch_result(&app, fixture_open_result(view->doc_id, 40));
    fixture_discard_requests(&app);
    // Emptied because opening may already have filled them: the text checked below must come from
    // the changed call.
    gtk_label_set_text(GTK_LABEL(app.page_count_label), "");
    gtk_label_set_text(GTK_LABEL(app.zoom_label), "");

    view->host->changed(view->host->data, view, VIEW_CHANGED_PAGE);
    EXPECT_EQ(text(app.page_count_label), "/ 40");
    EXPECT_EQ(text(app.page_entry), "1");
    // Emptied again, so that a refresh made by the page change cannot pass for one made by the
    // zoom change.
    gtk_label_set_text(GTK_LABEL(app.zoom_label), "");
    view->host->changed(view->host->data, view, VIEW_CHANGED_ZOOM);
    EXPECT_EQ(text(app.zoom_label), std::to_string(zoom_percent(view->scale)) + "%");

    /* A cleared search hides the loading label unless a document is opening. */
    struct Case {
        int32_t loading_doc_id;
        bool visible_after;
    } cases[] = {{-1, false}, {view->doc_id, true}};
    for (const Case &c : cases) {
        app.loading_doc_id = c.loading_doc_id;
        // Shown anew for each case, since the first one leaves it hidden.
        gtk_widget_set_visible(app.loading_label, TRUE);
        view->host->changed(view->host->data, view, VIEW_CHANGED_SEARCH_CLEARED);
        EXPECT_EQ((bool)gtk_widget_get_visible(app.loading_label), c.visible_after)
            << "loading " << c.loading_doc_id;
    }
}

TEST_F(AppHost, ARenderPastTheBudgetReleasesTheFarthestPagesOfAnyTab)
{
    EXPECT_GT(app.bitmap_budget, 0);
    EXPECT_LE(app.bitmap_budget, 48 * 1024 * 1024);

    DocView *other = fixture_add_view(&app, "/tmp/other.pdf");
    dispatch_result(&app, fixture_open_result(view->doc_id, 40));
    dispatch_result(&app, fixture_open_result(other->doc_id, 40));
    fixture_discard_requests(&app);
    /* 100 x 100 bitmaps of 40,000 bytes; room for four beside the spare
     * buffers' share. Neither view has a scrolled window, so each keeps its
     * first pages. */
    app.bitmap_budget = 4 * 40000 + (int64_t)pixel_buffer_spare_limit();
    // Five bitmaps take 200,000 bytes against room for 160,000, so one has to go. Counted from the
    // first page they lie 0, 30, 20, 0 and 1 pages away: page 30 is released, although page 0 of
    // the same view was rendered earlier.
    const std::pair<DocView *, int32_t> renders[] = {
        {view, 0}, {view, 30}, {view, 20}, {other, 0}, {other, 1}};
    for (const auto &[v, page] : renders)
        dispatch_result(&app, fixture_render_result(v->doc_id, page, v->render_gen, 100, 100));
    fixture_discard_requests(&app);

    // Lists the pages that still hold a surface, in page order, so the order of rendering does not
    // matter to the comparison.
    auto held = [](DocView *v) {
        std::vector<int32_t> pages;
        for (int32_t p = 0; p < v->page_count; p++)
            if (v->pages[p].surface)
                pages.push_back(p);
        return pages;
    };
    EXPECT_EQ(held(view), (std::vector<int32_t>{0, 20})) << "page 30 lay farthest";
    EXPECT_EQ(held(other), (std::vector<int32_t>{0, 1}));
}

/* An edited view marks its tab; the views share the application's
 * annotation clipboard, which outlives the tab it was copied from. */
TEST_F(AppHost, AnnotationEditsMarkTheTabAndShareTheClipboard)
{
    view->tab_label = widget(gtk_label_new("doc.pdf"));
    // Set before the call, which itself passes only the view and the kind of change.
    view->annots_modified = 1;
    view->host->changed(view->host->data, view, VIEW_CHANGED_ANNOTS);
    EXPECT_EQ(text(view->tab_label), "\u25CF doc.pdf");

    // The host points at the application's own fields, so a view added later reaches the same
    // clipboard.
    EXPECT_EQ(view->host->clipboard, &app.clipboard);
    EXPECT_EQ(view->host->clipboard_count, &app.clipboard_count);
    DocView *other = fixture_add_view(&app, "/tmp/other.pdf");
    EXPECT_EQ(other->host->clipboard, view->host->clipboard);
}
