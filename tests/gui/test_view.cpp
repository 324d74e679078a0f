/* Documents on screen: the real program opens a generated PDF and shows its
 * first page; a 2,000-page PDF opens under both renderers and scrolls to its
 * end, driven through XTest like a user. In-process, the dispatcher's error
 * bar and loading label on real widgets. */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "canvas/docview.h"
#include "canvas/layout.h"
#include "canvas/zoom.h"
#include "fixtures.h"
#include "fixtures_docs.h"
#include "canvas/docview_take.h"
#include "fixtures_text.h"
#include "fixtures_app.h"
#include "shell/app.h"
#include "shell/bars.h"
#include "shell/dispatch.h"
#include "shell/errorbar.h"
#include "shell/tabs.h"
/* After gtest and GTK: Xlib's macros (None, Bool ...) would break them. */
#include "gui/gui_support.h"

namespace {

/* The program, started with a document under the given renderer, in an
 * instance of its own: a test of the other binary may still be running. */
ProgramSetup with_document(const std::string &document, const char *renderer)
{
    ProgramSetup setup;
    setup.args = {"--new-instance", document};
    setup.config = "config-view";
    setup.renderer = renderer;
    setup.terminate_first = true;
    return setup;
}

/* What the middle of the window shows: pure white (a page) and dark (text)
 * pixels of the total. */
struct PageArea {
    int white = 0, dark = 0, total = 0;
    int width = 0, height = 0;
};

/* Counts the page pixels of the middle of the window: the area that the
 * first page fills at fit width, away from the tabs and the status row. */
PageArea page_area(Window w)
{
    Shot shot = x_screenshot(w, false);
    PageArea area;
    area.width = shot.width;
    area.height = shot.height;
    int x0 = shot.width / 10, x1 = shot.width * 9 / 10;
    int y0 = shot.height / 8, y1 = shot.height * 7 / 8;
    shot.count(x0, y0, x1, y1, &area.white, &area.dark);
    area.total = (x1 - x0) * (y1 - y0);
    return area;
}

/* Waits until the page area shows a rendered page: mostly white, with text. */
bool wait_for_page(Window w, PageArea *out, int seconds)
{
    for (int i = 0; i < seconds * 10; i++) {
        PageArea shot = page_area(w);
        if (shot.total > 0 && shot.white > shot.total / 2 && shot.dark > 50) {
            *out = shot;
            return true;
        }
        *out = shot;
        g_usleep(100000);
    }
    return false;
}

class View : public XTestProgramTest {};

TEST_F(View, TheFirstPageOfATwentyPagePdfIsShown)
{
    Program p(with_document(fixture_pdf("view-20.pdf", 20), "cairo"));
    Window w = p.wait_window(30);
    ASSERT_NE(w, 0u) << "no window appeared";
    PageArea shot;
    EXPECT_TRUE(wait_for_page(w, &shot, 20))
        << "white " << shot.white << ", dark " << shot.dark << " of " << shot.total;
    EXPECT_TRUE(p.running());
}

/* Scrolls to the end like a user: the pointer goes to the scrollbar at the
 * right edge of the page area and clicks the bottom of its trough, which
 * takes the slider there. */
void scroll_to_end(Window w, const PageArea &before)
{
    x_move_pointer(w, before.width / 2, before.height / 2);
    g_usleep(200000);
    for (int i = 0; i < 10; i++) {
        x_move_pointer(w, before.width - 12 + i, before.height / 2 + i);
        g_usleep(30000);
    }
    x_move_pointer(w, before.width - 4, before.height - 45);
    g_usleep(300000);
    x_click_button(1);
    if (g_getenv("VIEW_TEST_SHOTS")) {
        g_usleep(2000000);
        fixture_screenshot(std::string(g_getenv("VIEW_TEST_SHOTS")) + "/after-end.png");
    }
}

/* 2,000 pages, each with "Page N" near its top and again near its bottom, so
 * that the end of the document shows the last page's number. */
const std::string &long_pdf(void)
{
    static std::string path = [] {
        std::vector<std::vector<FixtureTextLine>> pages;
        for (int i = 1; i <= 2000; i++) {
            std::string text = "Page " + std::to_string(i);
            pages.push_back({{72, 96, text}, {72, 740, text}});
        }
        return fixture_text_pdf("view-2000.pdf", pages, 24);
    }();
    return path;
}

void expect_long_document_scrolls_to_its_end(const char *renderer)
{
    Program p(with_document(long_pdf(), renderer));
    Window w = p.wait_window(60);
    ASSERT_NE(w, 0u) << "no window appeared";
    PageArea first;
    ASSERT_TRUE(wait_for_page(w, &first, 60))
        << "white " << first.white << ", dark " << first.dark << " of " << first.total;

    scroll_to_end(w, first);
    /* The bottom of the last page: rendered white (not the grey placeholder)
     * with "Page 2000", which has more ink than "Page 1". */
    PageArea last;
    bool reached = false;
    for (int i = 0; i < 30 && !reached; i++)
        reached = wait_for_page(w, &last, 1) && last.dark > first.dark;
    EXPECT_TRUE(reached) << "white " << last.white << ", dark " << last.dark << " of "
                         << last.total << "; the first page had dark " << first.dark;
    EXPECT_TRUE(p.running()) << "the program ended under GSK_RENDERER=" << renderer;
}

TEST_F(View, TwoThousandPagesScrollToTheEndWithGl)
{
    expect_long_document_scrolls_to_its_end("gl");
}

TEST_F(View, TwoThousandPagesScrollToTheEndWithCairo)
{
    expect_long_document_scrolls_to_its_end("cairo");
}

/* ---- the dispatcher's error bar and loading label on real widgets ---- */

class DispatchWidgets : public ::testing::Test {
protected:
    AppWindow app{};
    GtkWidget *holder = NULL;

    void SetUp() override
    {
        ASSERT_TRUE(gtk_init_for_test()) << "no display for GTK";
        fixture_app_init(&app, 1024);
        holder = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        g_object_ref_sink(holder);
        app.error_bar = gtk_info_bar_new();
        app.error_label = gtk_label_new("");
        app.loading_label = gtk_label_new("");
        gtk_widget_set_visible(app.error_bar, FALSE);
        gtk_widget_set_visible(app.loading_label, FALSE);
        gtk_box_append(GTK_BOX(holder), app.error_bar);
        gtk_box_append(GTK_BOX(holder), app.error_label);
        gtk_box_append(GTK_BOX(holder), app.loading_label);
    }
    void TearDown() override
    {
        fixture_discard_requests(&app);
        fixture_free_tabs(&app);
        g_array_unref(app.batch_doc_ids);
        g_async_queue_unref(app.request_queue);
        g_clear_object(&holder);
    }
    /* A tab of path, shown: the error bar shows the shown tab's messages. */
    DocView *add_view(const char *path)
    {
        if (!app.notebook) {
            app.notebook = GTK_NOTEBOOK(gtk_notebook_new());
            gtk_box_append(GTK_BOX(holder), GTK_WIDGET(app.notebook));
        }
        DocView *view = fixture_add_view(&app, path);
        int page = gtk_notebook_append_page(app.notebook, gtk_label_new(path), nullptr);
        gtk_notebook_set_current_page(app.notebook, page);
        return view;
    }
    WorkerResult *open_result(int32_t doc_id, int32_t pages)
    {
        return fixture_open_result(doc_id, pages);
    }
    WorkerResult *progress(int32_t doc_id, int32_t percent)
    {
        WorkerResult *r = worker_result_new(WORKER_RESULT_OPEN_PROGRESS, doc_id);
        r->percent = percent;
        return r;
    }
    std::string error_text() { return gtk_label_get_text(GTK_LABEL(app.error_label)); }
    std::string loading_text() { return gtk_label_get_text(GTK_LABEL(app.loading_label)); }
    bool error_shown() { return gtk_widget_get_visible(app.error_bar); }
    bool loading_shown() { return gtk_widget_get_visible(app.loading_label); }
};

TEST_F(DispatchWidgets, ARenderErrorNamesThePageAndTheNextSuccessHidesIt)
{
    DocView *view = add_view("/tmp/render.pdf");
    dispatch_result(&app, open_result(view->doc_id, 3));
    ASSERT_TRUE(view->loaded);

    WorkerResult *failed = worker_result_new(WORKER_RESULT_RENDER, view->doc_id);
    failed->page = 0;
    failed->generation = view->render_gen;
    failed->error = g_strdup("out of memory");
    dispatch_result(&app, failed);
    EXPECT_TRUE(error_shown());
    EXPECT_EQ(error_text(), "Unable to render page 1: out of memory");

    /* A stale success changes nothing; a current one of any page hides it. */
    dispatch_result(&app, fixture_render_result(view->doc_id, 2, view->render_gen - 1, 4, 4));
    EXPECT_TRUE(error_shown());
    dispatch_result(&app, fixture_render_result(view->doc_id, 2, view->render_gen, 4, 4));
    EXPECT_FALSE(error_shown());

    WorkerResult *broken = worker_result_new(WORKER_RESULT_OPEN, view->doc_id);
    broken->error = g_strdup("not a PDF");
    dispatch_result(&app, broken);
    EXPECT_EQ(error_text(), "Unable to open file: not a PDF");
}

/* What the view answers decides the text of the error bar. */
TEST_F(DispatchWidgets, ErrorBarTextsOfSavesAndDestinations)
{
    const std::string no_dest =
        "The linked document does not contain the destination specified by the link";
    struct Case {
        const char *name;
        std::function<WorkerResult *(DocView *)> make;
        std::string expected; /* empty: the bar is hidden */
    } cases[] = {
        {"failed save",
         [](DocView *v) {
             WorkerResult *r = worker_result_new(WORKER_RESULT_SAVE, v->doc_id);
             r->error = g_strdup("disk full");
             return r;
         },
         "Save failed: disk full"},
        {"failed embedding",
         [](DocView *v) {
             WorkerResult *r = worker_result_new(WORKER_RESULT_SAVE, v->doc_id);
             r->error = g_strdup("disk full");
             r->flatten = 1;
             return r;
         },
         "Embed annotations failed: disk full"},
        {"link past the last page",
         [](DocView *v) {
             WorkerResult *r = worker_result_new(WORKER_RESULT_DEST, v->doc_id);
             r->dest_page = 3;
             return r;
         },
         no_dest},
        {"an open without a destination",
         [](DocView *v) { return fixture_open_result(v->doc_id, 3); }, ""},
        {"open for a destination it lacks",
         [](DocView *v) {
             v->initial_dest = g_strdup("#nowhere");
             WorkerResult *r = fixture_open_result(v->doc_id, 3);
             r->dest_page = -1;
             return r;
         },
         no_dest},
        {"an open the engine repaired",
         [](DocView *v) {
             WorkerResult *r = fixture_open_result(v->doc_id, 3);
             r->repaired = 1;
             r->file_name = g_strdup("errors.pdf");
             return r;
         },
         "errors.pdf was damaged and has been repaired: pages may be missing or wrong"},
        {"an open of no PDF",
         [](DocView *v) {
             WorkerResult *r = worker_result_new(WORKER_RESULT_OPEN, v->doc_id);
             r->error = g_strdup("no objects found");
             r->open_failure = OPEN_FAILURE_NOT_PDF;
             r->file_name = g_strdup("errors.pdf");
             return r;
         },
         "errors.pdf is not a PDF document, or it is empty"},
    };
    DocView *view = add_view("/tmp/errors.pdf");
    dispatch_result(&app, open_result(view->doc_id, 3));
    for (const Case &c : cases) {
        app_show_doc_error(&app, view->doc_id, "earlier error");
        dispatch_result(&app, c.make(view));
        EXPECT_EQ(error_shown(), !c.expected.empty()) << c.name;
        if (!c.expected.empty()) {
            EXPECT_EQ(error_text(), c.expected) << c.name;
        }
    }
}

TEST_F(DispatchWidgets, TheLoadingLabelOfABatchOfThree)
{
    std::string a = fixture_pdf("batch-a.pdf", 1), b = fixture_pdf("batch-b.pdf", 1),
                c = fixture_pdf("batch-c.pdf", 1);
    char *paths[] = {(char *)a.c_str(), (char *)b.c_str(), (char *)c.c_str()};
    app_open_paths(&app, paths, 3);
    ASSERT_EQ(app.tabs->len, 3u);
    int32_t ids[3];
    for (int i = 0; i < 3; i++)
        ids[i] = ((DocView *)g_ptr_array_index(app.tabs, i))->doc_id;
    EXPECT_TRUE(loading_shown());
    EXPECT_EQ(loading_text(), "Opening PDF 1 of 3 - Loading 0%");

    dispatch_result(&app, progress(ids[0], 50));
    EXPECT_EQ(loading_text(), "Opening PDF 1 of 3 - Loading 50%");
    dispatch_result(&app, open_result(ids[0], 1));
    EXPECT_EQ(loading_text(), "Opening PDF 2 of 3 - Loading 0%");
    dispatch_result(&app, progress(ids[2], 40));
    EXPECT_EQ(loading_text(), "Opening PDF 3 of 3 - Loading 40%") << "each its own position";

    /* The second tab is closed before its result comes. */
    DocView *second = (DocView *)g_ptr_array_index(app.tabs, 1);
    g_ptr_array_remove(app.tabs, second);
    docview_free(second);
    delete second;
    dispatch_result(&app, open_result(ids[1], 1));
    EXPECT_TRUE(loading_shown());
    dispatch_result(&app, open_result(ids[2], 1));
    EXPECT_FALSE(loading_shown());
    EXPECT_EQ(app.loading_doc_id, -1);

    /* A single document afterwards counts in per cent. */
    std::string d = fixture_pdf("single.pdf", 1);
    char *one[] = {(char *)d.c_str()};
    app_open_paths(&app, one, 1);
    DocView *single = (DocView *)g_ptr_array_index(app.tabs, app.tabs->len - 1);
    EXPECT_EQ(loading_text(), "Loading 0%");
    dispatch_result(&app, progress(single->doc_id, 70));
    EXPECT_EQ(loading_text(), "Loading 70%");
    dispatch_result(&app, open_result(single->doc_id, 1));
    EXPECT_FALSE(loading_shown());
}

/* ---- Fit page on the real main window ---- */

class FitOnTheMainWindow : public MainWindowTest {
protected:
    std::string error_text()
    {
        return gtk_widget_get_visible(app.error_bar) ? gtk_label_get_text(GTK_LABEL(app.error_label))
                                                     : "";
    }
    /* Clicks Fit page and waits until the view settles at a fit. */
    void click_fit_page(DocView *view)
    {
        ASSERT_TRUE(x_has_xtest()) << "the X server has no XTest";
        for (int i = 0; i < 3 && !view->fit_page; i++) {
            x_click_widget(app.fit_page_button);
            pump_until([&] { return view->fit_page != 0; }, 2);
        }
        ASSERT_TRUE(view->fit_page) << "Fit page did not take the click";
        pump_for(0.6);
    }
};

/* The page fits the height the page area has: the protect bar above it takes
 * its share, and the page fits again when the bar opens or closes. */
TEST_F(FitOnTheMainWindow, FitPageUsesTheHeightTheBarsLeaveAndFitsAgainWhenTheyChange)
{
    DocView *view = open(fixture_pdf("fit-bar.pdf", 3));
    ASSERT_NE(view, nullptr);
    GtkAdjustment *vadj = docview_vadjustment(view);
    /* The whole page lies inside the area with its margins, and fills its
     * height. */
    auto fits = [&](const char *when) {
        SCOPED_TRACE(when);
        const PageSlot &page = view->pages[docview_current_page(view)];
        double area = gtk_widget_get_height(view->canvas);
        EXPECT_NEAR(page.disp_height, area - 24, 2.0);
        EXPECT_GE(page.y, gtk_adjustment_get_value(vadj) - 1);
        EXPECT_LE(page.y + page.disp_height, gtk_adjustment_get_value(vadj) + area + 1);
    };
    app_bar_open(&app, BAR_PROTECT);
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(app.protect_bar_widget); }, 3));
    pump_for(0.5);
    int with_bar = gtk_widget_get_height(view->canvas);
    ASSERT_LT(with_bar, gtk_widget_get_height(GTK_WIDGET(view->scrolled)))
        << "the bar takes no room from the page area";
    click_fit_page(view);
    fits("with the bar");
    float scale_with_bar = view->scale;

    app_bar_close(&app, BAR_PROTECT);
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_height(view->canvas) > with_bar; }, 3));
    pump_for(0.6);
    fits("after the bar closed");
    EXPECT_GT(view->scale, scale_with_bar);

    app_bar_open(&app, BAR_PROTECT);
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_height(view->canvas) == with_bar; }, 3));
    pump_for(0.6);
    fits("after the bar opened again");
    EXPECT_NEAR(view->scale, scale_with_bar, 1e-4);

    /* Another zoom leaves fit-page mode: the bar no longer changes it. */
    docview_zoom_in(view);
    float zoomed = view->scale;
    app_bar_close(&app, BAR_PROTECT);
    pump_for(0.6);
    EXPECT_FLOAT_EQ(view->scale, zoomed);
}

/* A page far wider than the engine's pixel range shows at the smallest zoom:
 * drawn sharp where the engine reaches (its left part), with the renderer's
 * notice where it does not; the zoom still moves. */
TEST_F(FitOnTheMainWindow, AHugePageFitsAtTheSmallestZoomWithTheTooLargeNoticeBeyondReach)
{
    DocView *view = open(fixture_doc_huge_page_pdf());
    ASSERT_NE(view, nullptr);
    ASSERT_DOUBLE_EQ(view->pages[0].width_pt, 2147483648.0);
    click_fit_page(view);
    EXPECT_FLOAT_EQ(view->scale, ZOOM_MIN_SCALE);
    EXPECT_NE(std::string(gtk_label_get_text(GTK_LABEL(app.zoom_label))), "0%");
    const PageSlot &page = view->pages[0];
    GtkAdjustment *hadj = docview_hadjustment(view);
    gtk_adjustment_set_value(hadj, 0);
    EXPECT_TRUE(pump_until(
        [&] { return page.region && page.region_rect.x0 == 0 && error_text().empty(); }, 10))
        << "the error bar says: " << error_text();
    gtk_adjustment_set_value(hadj, gtk_adjustment_get_upper(hadj) / 2);
    EXPECT_TRUE(pump_until(
        [&] { return error_text().find("too large to render") != std::string::npos; }, 10))
        << "the error bar says: " << error_text();
    /* Zoom out has nowhere to go: the zoom stays, it is not raised. */
    x_click_widget(app.zoom_out_button);
    pump_for(0.3);
    EXPECT_FLOAT_EQ(view->scale, ZOOM_MIN_SCALE);
    EXPECT_EQ(std::string(gtk_label_get_text(GTK_LABEL(app.zoom_label))), "8%");
    docview_zoom_in(view);
    EXPECT_FLOAT_EQ(view->scale, zoom_step_in(ZOOM_MIN_SCALE));
}

/* A fit mode holds across a turn of the pages and a change to pairs, as it
 * holds across a change of the window's size: Fit width keeps the page (or
 * pair) as wide as the page area, Fit page keeps it whole inside it. */
TEST_F(FitOnTheMainWindow, AFitHoldsAcrossRotationAndDualPages)
{
    DocView *view = open(fixture_pdf("fit-turn.pdf", 4, 400, 600));
    ASSERT_NE(view, nullptr);
    GtkAdjustment *vadj = docview_vadjustment(view);
    /* The row of the current page: its width and height on screen. */
    auto row = [&](double *width, double *height) {
        int32_t page = docview_current_page(view);
        const PageSlot &first = view->pages[page];
        *width = first.disp_width;
        *height = first.disp_height;
        if (view->dual && page + 1 < view->page_count) {
            const PageSlot &second = view->pages[page + 1];
            *width = second.x + second.disp_width - first.x;
            *height = std::max(*height, second.disp_height);
        }
    };
    auto fits_width = [&](const char *when) {
        SCOPED_TRACE(when);
        double width, height;
        row(&width, &height);
        EXPECT_TRUE(view->fit_width);
        EXPECT_NEAR(width, gtk_widget_get_width(view->canvas) - 24, 2.0);
    };
    auto fits_page = [&](const char *when) {
        SCOPED_TRACE(when);
        double width, height;
        row(&width, &height);
        double area_w = gtk_widget_get_width(view->canvas) - 24;
        double area_h = gtk_widget_get_height(view->canvas) - 24;
        EXPECT_TRUE(view->fit_page);
        EXPECT_LE(width, area_w + 2);
        EXPECT_LE(height, area_h + 2);
        EXPECT_TRUE(std::fabs(width - area_w) <= 2 || std::fabs(height - area_h) <= 2)
            << width << " x " << height << " in " << area_w << " x " << area_h;
        const PageSlot &page = view->pages[docview_current_page(view)];
        EXPECT_GE(page.y, gtk_adjustment_get_value(vadj) - 1);
    };
    auto label_shows_scale = [&] {
        EXPECT_EQ(std::string(gtk_label_get_text(GTK_LABEL(app.zoom_label))),
                  std::to_string(zoom_percent(view->scale)) + "%");
    };
    struct Step {
        const char *name;
        void (*change)(DocView *);
    } steps[] = {
        {"rotate right", docview_rotate_right},
        {"dual pages", [](DocView *v) { docview_set_dual(v, 1); }},
        {"rotate left", docview_rotate_left},
        {"single pages", [](DocView *v) { docview_set_dual(v, 0); }},
    };

    x_click_widget(app.fit_width_button);
    ASSERT_TRUE(pump_until([&] { return view->fit_width != 0; }, 2));
    pump_for(0.4);
    fits_width("at the start");
    for (const Step &step : steps) {
        float before = view->scale;
        step.change(view);
        pump_for(0.4);
        fits_width(step.name);
        label_shows_scale();
        if (step.change == docview_rotate_right) {
            EXPECT_LT(view->scale, before) << "a turned portrait page is wider";
        }
    }

    click_fit_page(view);
    fits_page("at the start");
    for (const Step &step : steps) {
        step.change(view);
        pump_for(0.6);
        fits_page(step.name);
        label_shows_scale();
    }
}

/* ---- new tabs, page moves and the page counter on the real main window ---- */

class PagesOnTheMainWindow : public FitOnTheMainWindow {
protected:
    void activate(const char *action)
    {
        ASSERT_TRUE(gtk_widget_activate_action(GTK_WIDGET(app.window), action, nullptr))
            << action;
        pump_for(0.4);
    }
    /* The status bar's page entry and count, as "3 / 7". */
    std::string counter()
    {
        const char *entry = GTK_IS_EDITABLE(app.page_entry)
                                ? gtk_editable_get_text(GTK_EDITABLE(app.page_entry))
                                : gtk_label_get_text(GTK_LABEL(app.page_entry));
        return std::string(entry) + " " + gtk_label_get_text(GTK_LABEL(app.page_count_label));
    }
    /* The page area shows the middle of the current page's row. */
    void expect_centred(DocView *view, const char *which)
    {
        SCOPED_TRACE(which);
        GtkAdjustment *h = docview_hadjustment(view);
        ASSERT_NE(h, nullptr);
        double area = gtk_adjustment_get_page_size(h);
        ASSERT_GT(view->layout_width, area + 10) << "the page is not wider than the area";
        const PageSlot &page = view->pages[docview_current_page(view)];
        EXPECT_NEAR(gtk_adjustment_get_value(h), page.x + page.disp_width / 2 - area / 2, 2.0);
    }
};

/* A page wider than the page area starts centred in every tab, as in the
 * first: in a tab opened later, and in one whose document arrived while
 * another tab was in front; upright or turned. */
TEST_F(PagesOnTheMainWindow, EveryNewTabStartsCentredOnItsPage)
{
    struct Case {
        const char *name;
        int32_t open_zoom;
        double width, height;
        int32_t rotate;
    } cases[] = {
        {"fit width, wider than the smallest zoom", OPEN_ZOOM_FIT_WIDTH, 200000, 600, 0},
        {"at 100 %", OPEN_ZOOM_100, 2000, 800, 0},
        {"at 100 %, a page turned by its file", OPEN_ZOOM_100, 800, 2000, 90},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        app.open_zoom = c.open_zoom;
        std::vector<std::string> paths;
        for (int i = 0; i < 3; i++) {
            std::string name = std::string("wide-") + std::to_string(c.open_zoom) + "-" +
                               std::to_string(c.rotate) + "-" + std::to_string(i) + ".pdf";
            paths.push_back(fixture_doc_sized_pages_pdf(name, {{c.width, c.height}}, c.rotate));
        }
        DocView *first = open(paths[0]);
        ASSERT_NE(first, nullptr);
        expect_centred(first, "a tab opened alone");

        /* Two at once: the first of them is behind when its document comes. */
        DocView *behind = app_open_document(&app, paths[1].c_str());
        DocView *front = app_open_document(&app, paths[2].c_str());
        ASSERT_TRUE(pump_until([&] { return behind->loaded && front->loaded; }, 30));
        pump_for(0.4);
        ASSERT_EQ(app_current_view(&app), front);
        expect_centred(front, "the tab in front");
        guint index = 0;
        ASSERT_TRUE(g_ptr_array_find(app.tabs, behind, &index));
        gtk_notebook_set_current_page(app.notebook, (int)index);
        pump_for(0.4);
        ASSERT_EQ(app_current_view(&app), behind);
        expect_centred(behind, "the tab behind, once shown");
        while (app.tabs->len > 0)
            app_close_tab(&app, (DocView *)g_ptr_array_index(app.tabs, app.tabs->len - 1));
        pump_for(0.2);
    }
}

/* A first page far taller than the layout below it: Next page goes to the
 * second page at the smallest zoom too, the counter says so, and Previous
 * page comes back. */
TEST_F(PagesOnTheMainWindow, PageMovesLeaveAHugePageAndTheCounterFollows)
{
    DocView *view =
        open(fixture_doc_sized_pages_pdf("huge-first.pdf", {{200000, 200000}, {612, 792}}));
    ASSERT_NE(view, nullptr);
    activate("win.fit-page");
    ASSERT_LT(view->pages[1].y, view->layout_height);
    EXPECT_EQ(counter(), "1 / 2");
    activate("win.next-page");
    EXPECT_EQ(docview_current_page(view), 1);
    EXPECT_EQ(counter(), "2 / 2");
    activate("win.next-page");
    EXPECT_EQ(counter(), "2 / 2") << "there is no third page";
    activate("win.prev-page");
    EXPECT_EQ(docview_current_page(view), 0);
    EXPECT_EQ(counter(), "1 / 2");
    EXPECT_EQ(gtk_adjustment_get_value(docview_vadjustment(view)), 0);
}

/* A document without pages counts none. */
TEST_F(PagesOnTheMainWindow, ADocumentWithoutPagesShowsZeroOfZero)
{
    DocView *view = open(fixture_doc_broken_tree_pdf(BrokenTree::NO_PAGES));
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->page_count, 0);
    EXPECT_EQ(counter(), "0 / 0");
}

/* Fit width with pages in pairs, a landscape page beside a portrait one in
 * the second pair: every pair fits in the page area, the widest filling it,
 * whichever pair is shown. */
TEST_F(PagesOnTheMainWindow, FitWidthInPairsFitsTheWidestPair)
{
    DocView *view = open(fixture_doc_sized_pages_pdf(
        "mixed-pairs.pdf", {{612, 792}, {612, 792}, {792, 612}, {612, 792}}));
    ASSERT_NE(view, nullptr);
    docview_set_dual(view, 1);
    pump_for(0.3);
    activate("win.fit-width");
    double area = gtk_widget_get_width(view->canvas);
    double widest = 0;
    for (int32_t first = 0; first < view->page_count; first += 2) {
        const PageSlot &left = view->pages[first], &right = view->pages[first + 1];
        double row = right.x + right.disp_width - left.x;
        EXPECT_LE(row, area - 24 + 1) << "the pair of page " << first + 1;
        widest = std::max(widest, row);
    }
    EXPECT_NEAR(widest, area - 24, 2.0);
    GtkAdjustment *h = docview_hadjustment(view);
    EXPECT_LE(gtk_adjustment_get_upper(h), gtk_adjustment_get_page_size(h) + 0.5)
        << "the pages scroll sideways";
}

} // namespace
