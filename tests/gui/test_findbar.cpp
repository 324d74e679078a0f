/* The find bar and the outline panel on real widgets, with documents opened
 * by the real worker in this process: a word is found in a generated PDF and
 * its hit is drawn on the page, Enter, Ctrl+G and the buttons step through
 * the hits with wrap-around, the options restart the search, Escape clears
 * it, the bar follows the tabs, and the outline panel shows the outline of links.pdf
 * with the hits under each entry. */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "canvas/docview.h"
#include "canvas/layout.h"
#include "canvas/page_canvas.h"
#include "fixtures.h"
#include "fixtures_docs.h"
#include "fixtures_text.h"
#include "fixtures_app.h"
#include "shell/app.h"
#include "shell/bars.h"
#include "shell/dispatch.h"
#include "shell/findbar.h"
#include "shell/outline.h"
#include "shell/tabs.h"
#include "worker/worker.h"
#include "gui/gui_support.h"

namespace {

/* p1: two "needle", p2: "needles", p3: "Needle". */
const std::string &needle_pdf(void)
{
    static std::string path = fixture_text_pdf(
        "findbar-needles.pdf", {{{72, 120, "alpha needle one"}, {72, 400, "needle two"}},
                                {{72, 120, "nothing here but needles"}},
                                {{72, 200, "the last Needle"}}});
    return path;
}

/* The first label below root that shows text. */
GtkWidget *label_with_text(GtkWidget *root, const char *text)
{
    std::vector<GtkWidget *> all;
    collect_widgets(root, all);
    for (size_t i = 1; i < all.size(); i++)
        if (GTK_IS_LABEL(all[i]) && strcmp(gtk_label_get_text(GTK_LABEL(all[i])), text) == 0)
            return all[i];
    return NULL;
}

/* The count label beside an outline entry's title. */
GtkWidget *count_label_of(GtkWidget *title)
{
    for (GtkWidget *c = gtk_widget_get_next_sibling(title); c; c = gtk_widget_get_next_sibling(c))
        if (gtk_widget_has_css_class(c, "toc-search-count"))
            return c;
    return NULL;
}

/* Whether widget and all its ancestors up to root are visible. */
bool shown_in(GtkWidget *widget, GtkWidget *root)
{
    for (GtkWidget *w = widget; w; w = gtk_widget_get_parent(w)) {
        if (!gtk_widget_get_visible(w))
            return false;
        if (w == root)
            return true;
    }
    return false;
}

class FindBarOnWidgets : public ::testing::Test {
protected:
    AppWindow app{};
    GThread *worker = NULL;

    static void on_destroy(GtkWidget *, gpointer data)
    {
        AppWindow *app = (AppWindow *)data;
        tabs_window_forget(nullptr, app);
        app->search_toggle = app->outline_toggle = NULL;
    }

    void SetUp() override
    {
        ASSERT_TRUE(gtk_init_for_test()) << "no display for GTK";
        worker_results_collect();
        fixture_app_init(&app, 900);
        app.outline_count_labels = g_ptr_array_new();
        app.open_continuous = 1;
        app.link_allow_internal = 1;
        worker = worker_start(app.request_queue, worker_results_sink, nullptr);

        app.window = GTK_WINDOW(gtk_window_new());
        g_signal_connect(app.window, "destroy", G_CALLBACK(on_destroy), &app);
        app.error_bar = gtk_info_bar_new();
        app.error_label = gtk_label_new("");
        gtk_widget_set_visible(app.error_bar, FALSE);
        app.tab_box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        app.new_tab_button = gtk_button_new_with_label("+");
        gtk_box_append(GTK_BOX(app.tab_box), app.new_tab_button);
        app.search_toggle = gtk_toggle_button_new();
        app.outline_toggle = gtk_toggle_button_new();
        app.loading_label = gtk_label_new("");
        app.notebook = GTK_NOTEBOOK(gtk_notebook_new());
        gtk_notebook_set_show_tabs(app.notebook, FALSE);
        gtk_widget_set_vexpand(GTK_WIDGET(app.notebook), TRUE);
        gtk_widget_set_hexpand(GTK_WIDGET(app.notebook), TRUE);
        g_signal_connect_after(app.notebook, "switch-page", G_CALLBACK(app_on_switch_page), &app);

        GtkWidget *column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_append(GTK_BOX(column), app.error_bar);
        gtk_box_append(GTK_BOX(column), app.tab_box);
        gtk_box_append(GTK_BOX(column), app.search_toggle);
        gtk_box_append(GTK_BOX(column), findbar_new(&app));
        gtk_box_append(GTK_BOX(column), GTK_WIDGET(app.notebook));
        gtk_box_append(GTK_BOX(column), app.outline_toggle);
        gtk_box_append(GTK_BOX(column), app.loading_label);
        GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_box_append(GTK_BOX(row), outline_panel_new(&app));
        gtk_box_append(GTK_BOX(row), column);
        gtk_window_set_child(app.window, row);
        gtk_window_set_default_size(app.window, 900, 700);
        gtk_window_present(app.window);
    }

    void TearDown() override
    {
        window_app_close(&app, worker);
        g_ptr_array_unref(app.outline_count_labels);
    }

    /* Runs the main loop and applies the worker's results until done holds. */
    bool pump_until(const std::function<bool()> &done, double seconds)
    {
        return ::pump_until(&app, done, seconds);
    }
    void pump_for(double seconds) { ::pump_for(&app, seconds); }

    DocView *open(const std::string &path)
    {
        DocView *view = app_open_document(&app, path.c_str());
        EXPECT_TRUE(pump_until([&] { return view->loaded && view->pages[0].surface; }, 30))
            << "the document did not open";
        pump_for(0.2);
        return view;
    }

    std::string result_label() { return gtk_label_get_text(GTK_LABEL(app.result_label)); }
    std::string entry_text() { return gtk_editable_get_text(GTK_EDITABLE(app.search_entry)); }

    void enter(const char *text)
    {
        gtk_editable_set_text(GTK_EDITABLE(app.search_entry), text);
        g_signal_emit_by_name(app.search_entry, "activate");
    }

    bool search_finished(DocView *view)
    {
        return pump_until([&] { return view->search_done != 0; }, 15);
    }

    /* Pixels of the current-hit colour (orange over the white page) inside
     * the hit's box, as the canvas draws it now. */
    int current_hit_pixels(DocView *view, int32_t page, int32_t index)
    {
        if (index >= view->pages[page].search_hit_count)
            return -1;
        return current_hit_pixels_in(view, page, view->pages[page].search_hits[index].box);
    }

    /* The same inside a rectangle of the page. */
    int current_hit_pixels_in(DocView *view, int32_t page, PageRect rect)
    {
        pump_for(0.2);
        GtkWidget *canvas = view->canvas;
        int width = gtk_widget_get_width(canvas), height = gtk_widget_get_height(canvas);
        if (width <= 0 || height <= 0)
            return -1;
        double x, y, w, h, ox, oy;
        docview_page_rect_to_canvas(view, page, &rect, &x, &y, &w, &h);
        page_canvas_to_canvas_coords(canvas, 0, 0, &ox, &oy);

        GdkPaintable *paintable = gtk_widget_paintable_new(canvas);
        GtkSnapshot *snapshot = gtk_snapshot_new();
        gdk_paintable_snapshot(paintable, snapshot, width, height);
        GskRenderNode *node = gtk_snapshot_free_to_node(snapshot);
        int count = 0;
        if (node) {
            GskRenderer *renderer = gtk_native_get_renderer(gtk_widget_get_native(canvas));
            graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, (float)width, (float)height);
            GdkTexture *texture = gsk_renderer_render_texture(renderer, node, &area);
            int tw = gdk_texture_get_width(texture), th = gdk_texture_get_height(texture);
            std::vector<guint8> pixels((size_t)tw * th * 4);
            gdk_texture_download(texture, pixels.data(), (gsize)tw * 4);
            for (int py = (int)(y - oy); py < (int)(y - oy + h); py++) {
                for (int px = (int)(x - ox); px < (int)(x - ox + w); px++) {
                    if (px < 0 || py < 0 || px >= tw || py >= th)
                        continue;
                    const guint8 *p = &pixels[((size_t)py * tw + px) * 4]; /* B G R A */
                    if (p[2] > 240 && abs(p[1] - 203) < 20 && abs(p[0] - 140) < 25)
                        count++;
                }
            }
            g_object_unref(texture);
            gsk_render_node_unref(node);
        }
        g_object_unref(paintable);
        return count;
    }
};

TEST_F(FindBarOnWidgets, AWordIsFoundDrawnAndSteppedThroughWithWrapAround)
{
    DocView *view = open(needle_pdf());
    findbar_open(&app);
    EXPECT_EQ(docview_bar_mode(view), BAR_SEARCH);
    EXPECT_TRUE(gtk_widget_get_visible(app.find_bar));
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(app.search_toggle)));
    EXPECT_FALSE(gtk_widget_get_visible(app.forms_toggle)) << "no form fields in this edition";

    /* An empty Enter changes nothing, not even the label. */
    enter("");
    EXPECT_EQ(view->search_text, nullptr);
    EXPECT_EQ(result_label(), "");

    enter("needle");
    ASSERT_TRUE(search_finished(view));
    EXPECT_EQ(view->search_total, 4);
    EXPECT_EQ(result_label(), "1 / 4");
    EXPECT_EQ(view->search_current_page, 0);
    EXPECT_GT(current_hit_pixels(view, 0, 0), 20) << "the current hit is drawn";

    /* Enter again with the same text: the next hit, which is now drawn as
     * the current one. */
    enter("needle");
    EXPECT_EQ(result_label(), "2 / 4");
    EXPECT_EQ(view->search_current_index, 1);
    EXPECT_GT(current_hit_pixels(view, 0, 1), 20);
    EXPECT_EQ(current_hit_pixels(view, 0, 0), 0);

    struct Step {
        int32_t direction;
        const char *label;
        int32_t page;
    } steps[] = {{+1, "3 / 4", 1}, {+1, "4 / 4", 2}, {+1, "1 / 4", 0}, {-1, "4 / 4", 2}};
    for (const Step &s : steps) {
        findbar_step(&app, s.direction);
        EXPECT_EQ(result_label(), s.label);
        EXPECT_EQ(view->search_current_page, s.page) << s.label;
    }
    EXPECT_GT(current_hit_pixels(view, 2, 0), 20) << "the hit on page 3 is in view and drawn";

    /* Ctrl+G and Ctrl+Shift+G in the entry step too; on another text they
     * start its search. */
    struct Match {
        const char *signal;
        const char *label;
    } matches[] = {
        {"next-match", "1 / 4"}, {"previous-match", "4 / 4"}, {"previous-match", "3 / 4"}};
    for (const Match &m : matches) {
        g_signal_emit_by_name(app.search_entry, m.signal);
        EXPECT_EQ(result_label(), m.label) << m.signal;
    }
    gtk_editable_set_text(GTK_EDITABLE(app.search_entry), "needles");
    g_signal_emit_by_name(app.search_entry, "previous-match");
    EXPECT_STREQ(view->search_text, "needles");
    ASSERT_TRUE(search_finished(view));
    EXPECT_EQ(view->search_total, 1);

    /* Escape in the entry closes the bar and ends the search. */
    g_signal_emit_by_name(app.search_entry, "stop-search");
    pump_for(0.1);
    EXPECT_EQ(docview_bar_mode(view), BAR_NONE);
    EXPECT_EQ(view->search_text, nullptr);
    EXPECT_EQ(view->pages[2].search_hit_count, 0);
    EXPECT_EQ(result_label(), "");
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(app.search_toggle)));
}

TEST_F(FindBarOnWidgets, EveryMatchIsCountedAndOneBrokenOverTwoLinesIsOneHit)
{
    /* Page 1: "ab" 500 times in 25 rows; page 2: "blue sky" broken after
     * "blue", then whole on a line. */
    std::string path = fixture_text_pdf(
        "findbar-counts.pdf",
        {fixture_text_rows("ab", 20, 25, 36, 40, 10),
         {{72, 100, "under the blue"}, {72, 114, "sky over it"}, {72, 300, "blue sky again"}}},
        6);
    DocView *view = open(path);
    findbar_open(&app);
    enter("ab");
    ASSERT_TRUE(search_finished(view));
    EXPECT_EQ(view->search_total, 500);
    EXPECT_EQ(result_label(), "1 / 500");
    findbar_step(&app, -1);
    EXPECT_EQ(result_label(), "500 / 500");
    EXPECT_GT(current_hit_pixels(view, 0, 499), 5) << "the last match of the page is drawn";

    enter("blue sky");
    ASSERT_TRUE(search_finished(view));
    EXPECT_EQ(result_label(), "1 / 2");
    ASSERT_EQ(view->pages[1].search_hit_count, 2);
    const SearchHit broken = view->pages[1].search_hits[0];
    ASSERT_EQ(broken.piece_count, 2);
    /* Both pieces are drawn as the current hit; the rest of the box is not. */
    for (int k = 0; k < 2; k++)
        EXPECT_GT(current_hit_pixels_in(view, 1, view->pages[1].search_hit_pieces[k]), 20) << k;
    const PageRect &first = view->pages[1].search_hit_pieces[0];
    EXPECT_EQ(current_hit_pixels_in(view, 1, {broken.box.x0, first.y0, first.x0 - 2, first.y1}),
              0);
    /* Next stops once on the broken match, then on the whole one. */
    struct Step {
        int32_t direction;
        const char *label;
    } steps[] = {{+1, "2 / 2"}, {+1, "1 / 2"}, {-1, "2 / 2"}};
    for (const Step &s : steps) {
        findbar_step(&app, s.direction);
        EXPECT_EQ(result_label(), s.label);
    }
}

TEST_F(FindBarOnWidgets, OptionsRestartTheSearchAndRegexLocksCaseAndWholeWord)
{
    DocView *view = open(needle_pdf());
    findbar_open(&app);
    enter("needle");
    ASSERT_TRUE(search_finished(view));
    ASSERT_EQ(view->search_total, 4);

    struct Option {
        GtkWidget *toggle;
        gboolean on;
        int32_t total;
    } options[] = {
        {app.case_toggle, TRUE, 3},        /* not "Needle" */
        {app.whole_word_toggle, TRUE, 2},  /* not "needles" either */
        {app.regex_toggle, TRUE, 3},       /* a pattern: case-sensitive, no whole word */
        {app.regex_toggle, FALSE, 2},
        {app.case_toggle, FALSE, 3},
    };
    for (const Option &o : options) {
        int32_t serial = view->search_serial;
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(o.toggle), o.on);
        EXPECT_GT(view->search_serial, serial) << "the search restarts";
        ASSERT_TRUE(search_finished(view));
        EXPECT_EQ(view->search_total, o.total);
        gboolean regex = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(app.regex_toggle));
        EXPECT_EQ(gtk_widget_get_sensitive(app.case_toggle), !regex);
        EXPECT_EQ(gtk_widget_get_sensitive(app.whole_word_toggle), !regex);
    }
    EXPECT_EQ(entry_text(), "needle");
}

TEST_F(FindBarOnWidgets, TheBarFollowsTheTabs)
{
    DocView *first = open(needle_pdf());
    findbar_open(&app);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(app.case_toggle), TRUE);
    enter("needle");
    ASSERT_TRUE(search_finished(first));
    EXPECT_EQ(result_label(), "1 / 3");

    DocView *second = open(fixture_doc_links_pdf());
    ASSERT_EQ(app_current_view(&app), second);
    EXPECT_EQ(entry_text(), "");
    EXPECT_EQ(result_label(), "");
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(app.case_toggle)));
    EXPECT_EQ(second->search_options.case_sensitive, 0) << "filling the bar changes no option of the tab";

    gtk_notebook_set_current_page(app.notebook, 0);
    pump_for(0.1);
    EXPECT_EQ(entry_text(), "needle");
    EXPECT_EQ(result_label(), "1 / 3");
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(app.case_toggle)));
    EXPECT_EQ(first->search_total, 3) << "switching tabs restarts nothing";
}

/* At the default width with the outline open, the options give way and the
 * result and the close button stay in sight. */
TEST_F(FindBarOnWidgets, ANarrowWindowHidesTheOptionsFirst)
{
    DocView *view = open(fixture_doc_links_pdf());
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(app.outline_toggle), TRUE);
    findbar_open(&app);
    enter("Page");
    ASSERT_TRUE(search_finished(view));
    gtk_window_set_default_size(app.window, 640, 700);
    ASSERT_TRUE(
        pump_until([&] { return gtk_widget_get_width(GTK_WIDGET(app.window)) == 640; }, 5));
    pump_for(0.2);

    std::vector<GtkWidget *> parts;
    collect_widgets(app.find_bar, parts);
    GtkWidget *close = NULL;
    for (GtkWidget *w : parts)
        if (gtk_widget_has_css_class(w, "close-button"))
            close = w;
    ASSERT_TRUE(close);
    int bar_width = gtk_widget_get_width(app.find_bar);
    struct Part {
        GtkWidget *widget;
        bool shown;
    } cases[] = {{app.search_entry, true}, {app.result_label, true}, {close, true},
                 {app.notes_toggle, false}};
    for (const Part &c : cases) {
        graphene_rect_t bounds;
        bool placed = gtk_widget_get_child_visible(c.widget) &&
                      gtk_widget_compute_bounds(c.widget, app.find_bar, &bounds) &&
                      bounds.origin.x >= 0 && bounds.origin.x + bounds.size.width <= bar_width;
        EXPECT_EQ(placed, c.shown) << G_OBJECT_TYPE_NAME(c.widget);
    }
    EXPECT_EQ(result_label(), "1 / 3");
}

TEST_F(FindBarOnWidgets, TheOutlineShowsItsEntriesWithTheirHitCounts)
{
    DocView *plain = open(needle_pdf());
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(app.outline_toggle), TRUE);
    EXPECT_TRUE(gtk_widget_get_visible(app.outline_panel));
    EXPECT_EQ(plain->outline_shown, 1);
    EXPECT_TRUE(shown_in(app.outline_empty_label, app.outline_box))
        << "a document without an outline says so";

    DocView *view = open(fixture_doc_links_pdf());
    ASSERT_GT(view->outline_count, 0);
    EXPECT_FALSE(gtk_widget_get_visible(app.outline_panel)) << "the outline is shown per tab";
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(app.outline_toggle), TRUE);
    EXPECT_TRUE(gtk_widget_get_visible(app.outline_panel));
    EXPECT_EQ(gtk_widget_get_parent(app.outline_empty_label), nullptr);

    GtkWidget *chapter = label_with_text(app.outline_box, "Chapter 1");
    GtkWidget *section = label_with_text(app.outline_box, "Section 1.1");
    GtkWidget *website = label_with_text(app.outline_box, "Website");
    ASSERT_TRUE(chapter && section && website);
    EXPECT_TRUE(shown_in(section, app.outline_box)) << "Chapter 1 starts open";
    EXPECT_FALSE(shown_in(count_label_of(chapter), app.outline_box)) << "no search, no counts";

    /* "Page" once on each page: each entry counts the pages up to the next. */
    findbar_open(&app);
    enter("Page");
    ASSERT_TRUE(search_finished(view));
    ASSERT_EQ(view->search_total, 3);
    struct Count {
        GtkWidget *title;
        const char *text;
    } counts[] = {{chapter, "1"}, {section, "1"}, {website, NULL}};
    for (const Count &c : counts) {
        GtkWidget *label = count_label_of(c.title);
        ASSERT_TRUE(label);
        EXPECT_EQ(gtk_widget_get_visible(label), c.text != NULL)
            << gtk_label_get_text(GTK_LABEL(c.title));
        if (c.text) {
            EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), c.text);
        }
    }

    /* An entry with hits in its range shows its first hit. */
    GtkWidget *button = gtk_widget_get_ancestor(section, GTK_TYPE_BUTTON);
    g_signal_emit_by_name(button, "clicked");
    pump_for(0.1);
    EXPECT_EQ(view->search_current_page, 1);
    EXPECT_EQ(result_label(), "2 / 3");

    /* Collapsing Chapter 1 hides its children. */
    GtkWidget *expander =
        gtk_widget_get_prev_sibling(gtk_widget_get_ancestor(chapter, GTK_TYPE_BUTTON));
    ASSERT_TRUE(expander && GTK_IS_BUTTON(expander));
    g_signal_emit_by_name(expander, "clicked");
    EXPECT_FALSE(shown_in(section, app.outline_box));

    /* Ending the search hides the counts; the close button hides the panel. */
    findbar_close(&app);
    EXPECT_FALSE(gtk_widget_get_visible(count_label_of(chapter)));
    GtkWidget *close = gtk_widget_get_next_sibling(label_with_text(app.outline_panel, "Outline"));
    ASSERT_TRUE(close && GTK_IS_BUTTON(close));
    g_signal_emit_by_name(close, "clicked");
    EXPECT_FALSE(gtk_widget_get_visible(app.outline_panel));
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(app.outline_toggle)));
    EXPECT_EQ(view->outline_shown, 0);
}

/* An outline entry chosen while a search runs lands on its own page, with
 * its first hit shown and selected, on the real main window. */
class ChaptersOnTheMainWindow : public MainWindowTest {
protected:
    /* The six pages of chapters.pdf open in the window and searched for
     * "Page" to the end (nullptr when they do not open). */
    DocView *open_searched()
    {
        DocView *view = open(fixture_doc_chapters_pdf());
        if (!view)
            return nullptr;
        findbar_open(&app);
        gtk_editable_set_text(GTK_EDITABLE(app.search_entry), "Page");
        g_signal_emit_by_name(app.search_entry, "activate");
        EXPECT_TRUE(pump_until([&] { return view->search_done != 0; }, 15));
        return view;
    }
};

class OutlineOnTheMainWindow : public ChaptersOnTheMainWindow {};

TEST_F(OutlineOnTheMainWindow, AnEntryLandsOnItsPageWithItsFirstHitWhileSearching)
{
    DocView *view = open_searched();
    ASSERT_NE(view, nullptr);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(app.outline_toggle), TRUE);
    pump_for(0.3);
    GtkWidget *chapter = nullptr;
    std::vector<GtkWidget *> all;
    collect_widgets(app.outline_box, all);
    for (GtkWidget *w : all)
        if (GTK_IS_BUTTON(w) && string_property(w, "tooltip-text") == "Chapter 3")
            chapter = w;
    ASSERT_NE(chapter, nullptr);
    g_signal_emit_by_name(chapter, "clicked");
    pump_for(0.3);
    GtkAdjustment *vadj = docview_vadjustment(view);
    EXPECT_EQ(docview_current_page(view), 4);
    EXPECT_NEAR(gtk_adjustment_get_value(vadj), view->pages[4].y, 1.0)
        << "the page before the chapter's shows";
    EXPECT_EQ(view->search_current_page, 4);
    EXPECT_EQ(view->search_current_index, 0);
}

class SearchOnTheMainWindow : public ChaptersOnTheMainWindow {};

/* Next result moves to a hit near the top of the next page, which the view
 * shows a third of the way down: that page fills most of the view and the
 * page counter names it, as it would after a scroll there. */
TEST_F(SearchOnTheMainWindow, NextResultMovesThePageCounterToTheHitsPage)
{
    DocView *view = open_searched();
    ASSERT_NE(view, nullptr);
    pump_for(0.2);
    ASSERT_EQ(view->search_current_page, 0);
    g_signal_emit_by_name(app.search_entry, "activate"); /* Enter: the next result */
    pump_for(0.2);
    ASSERT_EQ(view->search_current_page, 1);
    GtkAdjustment *vadj = docview_vadjustment(view);
    ASSERT_EQ(docview_page_at_y(view, gtk_adjustment_get_value(vadj)), 0)
        << "page 1 no longer shows at the top: the test proves nothing";
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(app.page_entry)), "2");
    EXPECT_EQ(docview_current_page(view), 1);
}

} // namespace
