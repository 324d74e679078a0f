/* Tabs on real widgets: documents open into chips and notebook pages,
 * switching releases the other tabs' bitmaps, and the unsaved-changes prompts
 * are answered like a user does, with the tab or the window held until its
 * save result arrives. Then the real program with two documents. */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <vector>

#include "canvas/docview.h"
#include "canvas/links.h"
#include "canvas/layout.h"
#include "canvas/schedule.h"
#include "common/text.h"
#include "fixtures.h"
#include "fixtures_app.h"
#include "fixtures_docs.h"
#include "fixtures_view.h"
#include "shell/app.h"
#include "shell/dispatch.h"
#include "shell/errorbar.h"
#include "shell/commands.h"
#include "shell/keys.h"
#include "shell/save.h"
#include "shell/tab_menu.h"
#include "shell/tabs.h"
#include "shell/widgets/tab_title.h"
/* After gtest and GTK: Xlib's macros (None, Bool ...) would break them. */
#include "gui/gui_support.h"

#include <X11/keysym.h>

namespace {

/* ---- in-process, on a window of our own ---- */

/* The save a prompt asks for: a request in the queue, as the save module
 * sends it. */
TabSaveStart fake_save(AppWindow *app, DocView *view)
{
    WorkerRequest *request = worker_request_new(SAVE_ANNOTATIONS, view->doc_id);
    request->path = g_strdup(view->path);
    app_queue_push(app, request);
    return TAB_SAVE_QUEUED;
}

void pump(void)
{
    run_pending_events(50);
}

bool is_alert(GtkWidget *w)
{
    return GTK_IS_MESSAGE_DIALOG(w);
}

/* The alert shown now, if any. */
GtkWidget *find_alert(void)
{
    return find_toplevel(is_alert, true);
}

std::string alert_text(GtkWidget *alert, const char *property)
{
    return string_property(alert, property);
}

void answer(GtkWidget *alert, int button)
{
    gtk_dialog_response(GTK_DIALOG(alert), button);
    pump();
}

class TabsOnWidgets : public ::testing::Test {
protected:
    AppWindow app{};
    bool window_closed = false;

    static void on_destroy(GtkWidget *, gpointer data)
    {
        TabsOnWidgets *self = (TabsOnWidgets *)data;
        self->window_closed = true;
        self->app.window = NULL;
        self->app.notebook = NULL;
        self->app.tab_box = NULL;
        self->app.error_bar = self->app.error_label = self->app.loading_label = NULL;
    }
    static gboolean on_close_request(GtkWindow *, gpointer data)
    {
        return app_confirm_close_window(&((TabsOnWidgets *)data)->app, 0);
    }

    void SetUp() override
    {
        ASSERT_TRUE(gtk_init_for_test()) << "no display for GTK";
        fixture_app_init(&app, 1024);

        app.window = GTK_WINDOW(gtk_window_new());
        g_signal_connect(app.window, "destroy", G_CALLBACK(on_destroy), this);
        g_signal_connect(app.window, "close-request", G_CALLBACK(on_close_request), this);
        GtkWidget *box = tabs_column_new(&app, true);
        gtk_window_set_child(app.window, box);
        commands_install(&app, app.window);
        gtk_window_set_default_size(app.window, 800, 600);
        gtk_window_present(app.window);
        tabs_set_save_fn(fake_save);
    }
    void TearDown() override
    {
        tabs_set_save_fn(NULL);
        while (GtkWidget *alert = find_alert())
            gtk_window_destroy(GTK_WINDOW(alert));
        if (app.window) {
            app.closing = 1;
            gtk_window_destroy(app.window);
        }
        pump();
        fixture_free_tabs(&app);
        drain();
        g_array_unref(app.batch_doc_ids);
        g_async_queue_unref(app.request_queue);
        if (app.close_wait) {
            close_wait_clear(app.close_wait);
            g_free(app.close_wait);
        }
    }

    /* The kinds of the queued requests, in order, as "OPEN:0 SAVE:1 ...". */
    std::string drain()
    {
        std::string kinds;
        while (WorkerRequest *r = (WorkerRequest *)g_async_queue_try_pop(app.request_queue)) {
            const char *name = r->kind == OPEN               ? "OPEN"
                               : r->kind == CLOSE            ? "CLOSE"
                               : r->kind == SAVE_ANNOTATIONS ? "SAVE"
                               : r->kind == RENDER           ? "RENDER"
                                                             : "OTHER";
            /* Renders and the rectangles a hovering pointer asks for depend
             * on the screen, not on what the tabs do. */
            if (r->kind != RENDER && r->kind != TEXT_RECTS && r->kind != IMAGE_RECTS)
                kinds += std::string(kinds.empty() ? "" : " ") + name + ":" +
                         std::to_string(r->doc_id);
            worker_request_free(r);
        }
        return kinds;
    }

    DocView *open_loaded(const char *path)
    {
        DocView *view = app_open_document(&app, path);
        dispatch_result(&app, fixture_open_result(view->doc_id, 2));
        pump();
        return view;
    }

    void save_result(DocView *view, const char *error)
    {
        WorkerResult *r = worker_result_new(WORKER_RESULT_SAVE, view->doc_id);
        r->error = error ? g_strdup(error) : NULL;
        dispatch_result(&app, r);
        pump();
    }

    std::vector<GtkWidget *> strip()
    {
        std::vector<GtkWidget *> children;
        for (GtkWidget *c = gtk_widget_get_first_child(app.tab_box); c;
             c = gtk_widget_get_next_sibling(c))
            children.push_back(c);
        return children;
    }

    bool selected(DocView *view) { return gtk_widget_has_css_class(view->tab_chip, "selected"); }
    std::string title() { return gtk_window_get_title(app.window); }
    std::string error_text() { return gtk_label_get_text(GTK_LABEL(app.error_label)); }
};

TEST_F(TabsOnWidgets, TwoDocumentsOpenIntoTabsAndSwitchingReleasesTheOtherBitmaps)
{
    DocView *a = open_loaded("/docs/first.pdf");
    DocView *b = open_loaded("/docs/second.report.pdf");
    EXPECT_EQ(drain(), "OPEN:0 OPEN:1");

    /* Chips in tab order before the new-tab button; pages in the same order. */
    std::vector<GtkWidget *> children = strip();
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0], a->tab_slot);
    EXPECT_EQ(children[1], b->tab_slot);
    EXPECT_EQ(children[2], app.new_tab_button);
    EXPECT_EQ(gtk_notebook_get_n_pages(app.notebook), 2);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(b->tab_label)), "second.report.pdf");

    /* The new tab is current. */
    EXPECT_EQ(app_current_view(&app), b);
    EXPECT_TRUE(selected(b));
    EXPECT_FALSE(selected(a));
    EXPECT_EQ(title(), std::string("second.report.pdf - Quorvelline [") + app_version_string() +
                           "]");

    /* The shown tab holds a bitmap; switching away releases it. */
    b->pages[0].surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    EXPECT_GT(docview_surface_bytes(b), 0);
    gtk_notebook_set_current_page(app.notebook, 0);
    pump();
    EXPECT_EQ(app_current_view(&app), a);
    EXPECT_TRUE(selected(a));
    EXPECT_FALSE(selected(b));
    EXPECT_EQ(docview_surface_bytes(b), 0);
    EXPECT_EQ(title(), std::string("first.pdf - Quorvelline [") + app_version_string() + "]");

    /* Closing the current tab without changes selects the other. */
    app_confirm_close_tab(&app, a);
    pump();
    EXPECT_EQ(find_alert(), nullptr);
    EXPECT_EQ(app.tabs->len, 1u);
    EXPECT_EQ(app_current_view(&app), b);
    EXPECT_TRUE(selected(b));
    EXPECT_EQ(strip().size(), 2u);
    EXPECT_EQ(drain(), "CLOSE:0");

    app_confirm_close_tab(&app, b);
    pump();
    EXPECT_EQ(app.tabs->len, 0u);
    EXPECT_EQ(title(), std::string("Quorvelline [") + app_version_string() + "]");
    EXPECT_EQ(strip().size(), 1u);
}

/* Chips of files of the same name in different folders: the title is the
 * name, the tooltip the full path. */
TEST_F(TabsOnWidgets, TabsOfTheSameNameTellTheirFoldersInTheTooltip)
{
    DocView *a = open_loaded("/docs/one/text.pdf");
    DocView *b = open_loaded("/docs/two/text.pdf");
    for (DocView *view : {a, b})
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(view->tab_label)), "text.pdf");
    EXPECT_EQ(string_property(a->tab_chip, "tooltip-text"), "/docs/one/text.pdf");
    EXPECT_EQ(string_property(b->tab_chip, "tooltip-text"), "/docs/two/text.pdf");
    drain();
}

TEST_F(TabsOnWidgets, ATabClosedWithSaveStaysUntilItsSaveSucceeded)
{
    DocView *a = open_loaded("/docs/<i>edited&amp;.pdf");
    open_loaded("/docs/other.pdf");
    drain();
    a->annots_modified = 1;
    int32_t id = a->doc_id;

    /* Cancel keeps the tab; the name is shown as it is. */
    app_confirm_close_tab(&app, a);
    GtkWidget *alert = find_alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert_text(alert, "text"), "Save changes to \"<i>edited&amp;.pdf\"?");
    gboolean markup = TRUE;
    g_object_get(alert, "use-markup", &markup, NULL);
    EXPECT_FALSE(markup);
    answer(alert, 0);
    EXPECT_EQ(app_view_by_id(&app, id), a);
    EXPECT_EQ(drain(), "");

    /* Save: the save goes out, the tab stays; a failure keeps it with its
     * changes and shows the error. */
    app_confirm_close_tab(&app, a);
    answer(find_alert(), 2);
    EXPECT_EQ(drain(), "SAVE:0");
    EXPECT_EQ(app_view_by_id(&app, id), a);
    save_result(a, "disk full");
    EXPECT_EQ(app_view_by_id(&app, id), a);
    EXPECT_TRUE(a->annots_modified);
    EXPECT_TRUE(gtk_widget_get_visible(app.error_bar));
    EXPECT_EQ(error_text(), "Save failed: disk full");
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(a->tab_label)), "\xe2\x97\x8f <i>edited&amp;.pdf");
    EXPECT_EQ(drain(), "");

    /* Save again, and this time it succeeds: then the tab closes. */
    app_confirm_close_tab(&app, a);
    answer(find_alert(), 2);
    EXPECT_EQ(app_view_by_id(&app, id), a);
    save_result(a, NULL);
    EXPECT_EQ(app_view_by_id(&app, id), nullptr);
    EXPECT_EQ(drain(), "SAVE:0 CLOSE:0");
    EXPECT_EQ(app.close_wait, nullptr);
}

/* A Save As into another file shows in the status row that it is written
 * until the worker answers, failed or not. */
TEST_F(TabsOnWidgets, ASaveAsShowsThatItIsWrittenUntilItsAnswer)
{
    DocView *view = open_loaded("/docs/large.pdf");
    drain();
    for (const char *error : {(const char *)nullptr, "the disk is full"}) {
        EXPECT_FALSE(gtk_widget_get_visible(app.loading_label));
        EXPECT_EQ(saveas_on_choice(saveas_closure_new(&app, view), "/elsewhere/copy.pdf"),
                  SAVEAS_COPY);
        EXPECT_EQ(drain(), "SAVE:" + std::to_string(view->doc_id));
        EXPECT_TRUE(gtk_widget_get_visible(app.loading_label));
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(app.loading_label)), "Saving copy.pdf...");
        WorkerResult *r = worker_result_new(WORKER_RESULT_SAVE, view->doc_id);
        r->save_as = 1;
        r->error = g_strdup(error);
        dispatch_result(&app, r);
        pump();
        EXPECT_FALSE(gtk_widget_get_visible(app.loading_label)) << (error ? error : "saved");
    }

    /* The tab closed before the answer: the answer still takes the text away. */
    EXPECT_EQ(saveas_on_choice(saveas_closure_new(&app, view), "/elsewhere/copy.pdf"),
              SAVEAS_COPY);
    int32_t doc_id = view->doc_id;
    app_close_tab(&app, view);
    drain();
    EXPECT_TRUE(gtk_widget_get_visible(app.loading_label));
    WorkerResult *r = worker_result_new(WORKER_RESULT_SAVE, doc_id);
    r->save_as = 1;
    dispatch_result(&app, r);
    pump();
    EXPECT_FALSE(gtk_widget_get_visible(app.loading_label)) << "tab closed meanwhile";
}

TEST_F(TabsOnWidgets, DontSaveClosesAndAnAnswerForAClosedTabDoesNothing)
{
    DocView *a = open_loaded("/docs/a.pdf");
    DocView *b = open_loaded("/docs/b.pdf");
    drain();
    a->annots_modified = 1;
    b->forms_modified = 1;
    app_confirm_close_tab(&app, a);
    answer(find_alert(), 1);
    EXPECT_EQ(app.tabs->len, 1u);
    EXPECT_EQ(drain(), "CLOSE:0");

    /* The prompt outlives its tab: the answer finds nothing to do. */
    app_confirm_close_tab(&app, b);
    GtkWidget *alert = find_alert();
    ASSERT_NE(alert, nullptr);
    app_close_tab(&app, b);
    answer(alert, 2);
    EXPECT_EQ(drain(), "CLOSE:1");
}

TEST_F(TabsOnWidgets, TheWindowClosesOnlyOnceEverySaveOfSaveAllSucceeded)
{
    DocView *a = open_loaded("/docs/one.pdf");
    DocView *b = open_loaded("/docs/two.pdf");
    open_loaded("/docs/clean.pdf");
    drain();
    a->annots_modified = 1;
    b->annots_modified = 1;

    EXPECT_TRUE(app_confirm_close_window(&app, 0));
    GtkWidget *alert = find_alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert_text(alert, "text"), "2 documents have unsaved changes");
    EXPECT_EQ(alert_text(alert, "secondary-text"), "one.pdf\ntwo.pdf");

    /* Save all with one failure: the window stays, nothing is closed. */
    answer(alert, 2);
    EXPECT_EQ(drain(), "SAVE:0 SAVE:1");
    EXPECT_FALSE(window_closed);
    /* Another close request while the saves run asks nothing more. */
    EXPECT_TRUE(app_confirm_close_window(&app, 0));
    EXPECT_EQ(find_alert(), nullptr);
    save_result(a, NULL);
    save_result(b, "read-only file");
    EXPECT_FALSE(window_closed);
    EXPECT_FALSE(app.closing);
    EXPECT_EQ(app.tabs->len, 3u);
    EXPECT_EQ(error_text(), "Save failed: read-only file");

    /* Asked again: only the document still changed is named; its save
     * succeeds and the window closes. */
    gtk_window_close(app.window);
    pump();
    alert = find_alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert_text(alert, "text"), "Save changes to \"two.pdf\" before closing?");
    answer(alert, 2);
    EXPECT_FALSE(window_closed);
    save_result(b, NULL);
    EXPECT_TRUE(window_closed);
    EXPECT_TRUE(app.closing);
}

TEST_F(TabsOnWidgets, ANewTabTakesUndercoverAndOnlyANonEmptyDestination)
{
    DocView *a = app_open_document_at_dest(&app, "/docs/a.pdf", "");
    a->undercover_on = 1;
    DocView *b = app_open_document_at_dest(&app, "/docs/b.pdf", "chapter2");
    EXPECT_TRUE(b->undercover_on) << "copied from the current tab";
    for (DocView *view : {a, b}) {
        WorkerRequest *r = (WorkerRequest *)g_async_queue_try_pop(app.request_queue);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->kind, OPEN);
        EXPECT_EQ(r->doc_id, view->doc_id);
        EXPECT_STREQ(r->dest, view == a ? NULL : "chapter2");
        worker_request_free(r);
    }
    EXPECT_EQ(a->initial_dest, nullptr);
}

TEST_F(TabsOnWidgets, AWindowOfAMovedTabClosesWithItsLastTab)
{
    DocView *a = open_loaded("/docs/a.pdf");
    app_close_tab(&app, a);
    pump();
    EXPECT_FALSE(window_closed) << "an ordinary window stays without tabs";

    app.detached_tab = 1;
    a = open_loaded("/docs/a.pdf");
    app_confirm_close_tab(&app, a);
    pump();
    EXPECT_TRUE(window_closed);
}

TEST_F(TabsOnWidgets, TheTabMenuTellsTheMemoryAndClosesOtherTabs)
{
    DocView *a = open_loaded("/docs/a.pdf");
    DocView *b = open_loaded("/docs/b.pdf");
    open_loaded("/docs/c.pdf");
    drain();
    b->pages[1].surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1024, 512);

    GtkGesture *gesture = gtk_gesture_click_new();
    tabmenu_popup(GTK_GESTURE_CLICK(gesture), 1, 4, 4, b);
    pump();
    ASSERT_NE(b->tab_menu, nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(b->tab_menu));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(b->tab_menu_status)),
                 "2 MB memory \xc2\xb7 1/2 pages rendered");

    /* Rows: Close, Close Other Tabs, Close All Tabs, Move to New Window. */
    GtkWidget *box = gtk_popover_get_child(GTK_POPOVER(b->tab_menu));
    GtkWidget *close_others = gtk_widget_get_next_sibling(gtk_widget_get_first_child(box));
    int32_t a_id = a->doc_id; /* a is freed with its tab */
    g_signal_emit_by_name(close_others, "clicked");
    pump();
    EXPECT_EQ(app.tabs->len, 1u);
    EXPECT_EQ(app_view_by_id(&app, b->doc_id), b);
    EXPECT_EQ(app_view_by_id(&app, a_id), nullptr);
    EXPECT_EQ(drain(), "CLOSE:0 CLOSE:2");
    g_object_unref(gesture);
}

/* ---- the real program ---- */

TEST(TabsProgram, TwoDocumentsOpenInTabsAndTheWindowClosesCleanly)
{
    ASSERT_NE(x_display(), nullptr) << "no X display";
    ASSERT_NE(g_getenv("ZUZODEZUR_EXE"), nullptr);
    ProgramSetup setup;
    setup.args = {"--new-instance", fixture_pdf("tabs-first.pdf", 2),
                  fixture_pdf("tabs-second.pdf", 3)};
    setup.config = "config-tabs";
    Program p(setup);
    ASSERT_EQ(p.spawn_error, "");

    Window w = 0;
    std::string title;
    std::string expected = "tabs-second.pdf - Quorvelline [v0.3.11 qelt]";
    for (int i = 0; i < 600 && title != expected; i++) {
        if (!w)
            w = x_window_of(p.pid);
        if (w)
            title = x_window_title(w);
        g_usleep(50000);
    }
    EXPECT_EQ(title, expected) << "the last document opened is the current tab";

    if (w) {
        x_request_close(w);
        p.wait_exit(20);
    }
    EXPECT_TRUE(p.exited) << "the program did not end when its window closed";
    EXPECT_TRUE(p.exited && WIFEXITED(p.status) && WEXITSTATUS(p.status) == 0)
        << "status " << p.status;
}

/* Closing the window (as a window manager's close button or Alt+F4 asks)
 * with three tabs, the first, the middle or the last one current: the
 * program ends cleanly, touching none of the window's widgets once its
 * destruction has begun. The notebook hands its pages back after the header
 * bar's toggles are freed; under the sanitizers (with G_SLICE=always-malloc,
 * so that freed widgets are not recycled) a read of one aborts the program,
 * and in any build the program runs with fatal criticals. */
TEST(TabsProgram, AWindowOfThreeTabsClosesCleanlyWhicheverTabIsCurrent)
{
    ASSERT_NE(x_display(), nullptr) << "no X display";
    ASSERT_NE(g_getenv("ZUZODEZUR_EXE"), nullptr);
    ASSERT_TRUE(x_has_xtest()) << "the X server has no XTest";
    const char *names[] = {"close-first.pdf", "close-middle.pdf", "close-last.pdf"};
    std::vector<std::string> paths;
    for (const char *name : names)
        paths.push_back(fixture_pdf(name, 2));
    auto title_of = [](const char *name) {
        return std::string(name) + " - Quorvelline [v0.3.11 qelt]";
    };
    /* Ctrl+Tab presses from the last tab: none, one round to the first, two
     * to the middle one. */
    for (int presses = 0; presses < 3; presses++) {
        int shown = (2 + presses) % 3;
        SCOPED_TRACE(std::string("current: ") + names[shown]);
        ProgramSetup setup;
        setup.args = {"--new-instance", paths[0], paths[1], paths[2]};
        setup.config = "config-tabs-close";
        Program p(setup);
        ASSERT_EQ(p.spawn_error, "");
        Window w = p.wait_window(60, 200);
        ASSERT_NE(w, 0u) << "no window appeared";
        ASSERT_EQ(x_wait_title(w, title_of(names[2]), 1200), title_of(names[2]));
        XWindowAttributes attrs;
        ASSERT_TRUE(XGetWindowAttributes(x_display(), w, &attrs));
        XRaiseWindow(x_display(), w);
        x_move_pointer(w, attrs.width / 2, attrs.height / 2);
        g_usleep(200000);
        for (int i = 1; i <= presses; i++) {
            x_press_chord({XK_Control_L, XK_Tab});
            const std::string expected = title_of(names[(2 + i) % 3]);
            ASSERT_EQ(x_wait_title(w, expected, 200), expected) << "after " << i << " Ctrl+Tab";
        }
        x_request_close(w);
        EXPECT_TRUE(p.wait_exit(60)) << "the program did not end when its window closed";
        EXPECT_TRUE(p.exited_cleanly()) << "status " << p.status;
    }
}

/* The keys go through the window's commands: the undo key passes on with
 * nothing to undo, Ctrl+S without changes is taken without a save, and the
 * tab keys switch and close tabs. */
TEST_F(TabsOnWidgets, KeysActivateTheWindowCommands)
{
    DocView *a = open_loaded("/docs/a.pdf");
    DocView *b = open_loaded("/docs/b.pdf");
    DocView *c = open_loaded("/docs/c.pdf");
    drain();
    GtkEventController *keys = gtk_event_controller_key_new();
    gtk_widget_add_controller(GTK_WIDGET(app.window), keys);
    auto press = [&](guint keyval, GdkModifierType state) {
        gboolean consumed =
            mainwin_on_key_pressed(GTK_EVENT_CONTROLLER_KEY(keys), keyval, 0, state, &app);
        pump();
        return consumed;
    };
    const GdkModifierType ctrl = GDK_CONTROL_MASK;
    const GdkModifierType ctrl_shift = (GdkModifierType)(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    ASSERT_EQ(app_current_view(&app), c);

    EXPECT_FALSE(press(GDK_KEY_z, ctrl));
    EXPECT_TRUE(press(GDK_KEY_s, ctrl));
    EXPECT_FALSE(press(GDK_KEY_b, (GdkModifierType)0));
    EXPECT_EQ(drain(), "");

    EXPECT_TRUE(press(GDK_KEY_Tab, ctrl_shift));
    EXPECT_EQ(app_current_view(&app), b);
    EXPECT_TRUE(press(GDK_KEY_q, (GdkModifierType)0));
    EXPECT_EQ(drain(), "CLOSE:1");
    ASSERT_EQ(app.tabs->len, 2u);

    DocView *kept = app_current_view(&app);
    ASSERT_TRUE(kept == a || kept == c);
    EXPECT_TRUE(press(GDK_KEY_a, (GdkModifierType)0));
    EXPECT_EQ(drain(), kept == a ? "CLOSE:2" : "CLOSE:0");
    ASSERT_EQ(app.tabs->len, 1u);
    EXPECT_TRUE(press(GDK_KEY_w, ctrl));
    EXPECT_EQ(app.tabs->len, 0u);
    EXPECT_TRUE(press(GDK_KEY_w, ctrl)) << "taken without a tab";
}

/* The error bar speaks of a document: closing the last tab takes it away
 * with the tab, on the real main window. */
class TabsOnTheMainWindow : public MainWindowTest {};

TEST_F(TabsOnTheMainWindow, ClosingTheLastTabTakesItsErrorBarAway)
{
    DocView *view = open(fixture_doc_broken_file(BrokenFile::TRUNCATED));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(gtk_widget_get_visible(app.error_bar));
    EXPECT_NE(std::string(gtk_label_get_text(GTK_LABEL(app.error_label))).find("repaired"),
              std::string::npos);
    app_close_tab(&app, view);
    pump_for(0.2);
    EXPECT_EQ(app.tabs->len, 0u);
    EXPECT_FALSE(gtk_widget_get_visible(app.error_bar));
}

/* Each tab keeps its own messages, on the real main window with the real
 * worker: a click on a chip shows that tab's, a tab without one shows none,
 * the window's own message shows over every tab, the bar's close button
 * takes away what it shows, and a closed tab's message goes with it. */
class TabMessages : public MainWindowTest {
protected:
    std::string shown()
    {
        if (!gtk_widget_get_visible(app.error_bar))
            return "";
        return gtk_label_get_text(GTK_LABEL(app.error_label));
    }
    /* A tab of a file that does not open, once its open has failed. */
    DocView *open_failing(const std::string &path)
    {
        DocView *view = app_open_document(&app, path.c_str());
        EXPECT_TRUE(pump_until([&] { return view->open_failed != 0; }, 30)) << path;
        pump_for(0.2);
        return view;
    }
    /* Clicks the tab's chip, as a user does, after scrolling the strip to it. */
    void click_tab(DocView *view)
    {
        ASSERT_TRUE(x_has_xtest()) << "the X server has no XTest";
        GtkWidget *strip = gtk_widget_get_ancestor(app.tab_box, GTK_TYPE_SCROLLED_WINDOW);
        ASSERT_NE(strip, nullptr);
        for (int i = 0; i < 3 && app_current_view(&app) != view; i++) {
            graphene_rect_t bounds;
            ASSERT_TRUE(gtk_widget_compute_bounds(view->tab_slot, app.tab_box, &bounds));
            GtkAdjustment *h = gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(strip));
            gtk_adjustment_set_value(h, bounds.origin.x);
            pump_for(0.1);
            x_click_widget(view->tab_chip);
            pump_until([&] { return app_current_view(&app) == view; }, 2);
        }
        ASSERT_EQ(app_current_view(&app), view) << "the chip did not take the click";
        pump_for(0.1);
    }
};

TEST_F(TabMessages, EachTabShowsItsOwnMessagesInEnglishAndItalian)
{
    struct Language {
        std::string code, not_pdf, unreadable, certificate, link, no_window;
    } languages[] = {
        {"", "empty.pdf is not a PDF document, or it is empty", "Pages that could not be read: 3",
         "certificate.pdf is encrypted for specific certificate holders, which this program "
         "cannot open",
         "This link requests opening an address: this program does not open links that lead "
         "out of the document",
         "Could not open a new window: -"},
        {"it", "empty.pdf non è un documento PDF, oppure è vuoto",
         "Pagine che non è stato possibile leggere: 3",
         "certificate.pdf è cifrato per determinati titolari di certificato e questo programma "
         "non può aprirlo",
         "Questo collegamento richiede l'apertura di un indirizzo: questo programma non apre i "
         "collegamenti che portano fuori dal documento",
         "Impossibile aprire una nuova finestra: -"},
    };
    for (const Language &l : languages) {
        SCOPED_TRACE("language \"" + l.code + "\"");
        ScopedLanguage language(l.code);
        ASSERT_TRUE(language.available()) << "no catalogue for " << l.code;

        /* A second document's error does not stay over the first. */
        DocView *doc = open(fixture_pdf("doc.pdf", 2));
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(shown(), "");
        DocView *empty = open_failing(fixture_doc_broken_file(BrokenFile::EMPTY));
        EXPECT_EQ(shown(), l.not_pdf);
        click_tab(doc);
        EXPECT_EQ(shown(), "");

        /* Two messages of two tabs: each tab shows its own again. */
        DocView *unreadable = open(fixture_doc_broken_tree_pdf(BrokenTree::CYCLIC_KID));
        ASSERT_NE(unreadable, nullptr);
        EXPECT_EQ(shown(), l.unreadable);
        DocView *certificate = open_failing(fixture_doc_broken_file(BrokenFile::CERTIFICATE));
        EXPECT_EQ(shown(), l.certificate);
        click_tab(unreadable);
        EXPECT_EQ(shown(), l.unreadable);
        click_tab(empty);
        EXPECT_EQ(shown(), l.not_pdf);

        /* A refused link speaks for its tab only. */
        DocView *book = open(fixture_doc_fb2());
        ASSERT_NE(book, nullptr);
        LinkInfo link{};
        link.uri = (char *)"https://example.org/";
        link.target_page = -1;
        link_apply_policy(book, &link);
        EXPECT_EQ(shown(), l.link);
        DocView *comic = open(fixture_doc_cbz());
        ASSERT_NE(comic, nullptr);
        EXPECT_EQ(shown(), "");
        click_tab(book);
        EXPECT_EQ(shown(), l.link);

        /* The window's own message shows over every tab, after the tab's. */
        g_autofree char *no_window = g_strdup_printf(_("Could not open a new window: %s"), "-");
        EXPECT_EQ(no_window, l.no_window);
        app_show_error(&app, no_window);
        EXPECT_EQ(shown(), l.link + "\n" + l.no_window);
        click_tab(comic);
        EXPECT_EQ(shown(), l.no_window);
        click_tab(certificate);
        EXPECT_EQ(shown(), l.certificate + "\n" + l.no_window);

        /* The bar's close button takes away what it shows, no other tab's. */
        x_click_widget(gtk_widget_get_last_child(app.error_bar));
        EXPECT_TRUE(pump_until([&] { return shown().empty(); }, 2)) << shown();
        click_tab(book);
        EXPECT_EQ(shown(), l.link);

        /* A closed tab takes its message with it: closed from behind, and
         * shown, when the tab that takes its place has its own. */
        int32_t empty_id = empty->doc_id;
        app_close_tab(&app, empty);
        pump_for(0.2);
        EXPECT_EQ(errorbar_message(&app, empty_id), nullptr);
        EXPECT_EQ(shown(), l.link);
        click_tab(unreadable);
        app_close_tab(&app, unreadable);
        pump_for(0.2);
        EXPECT_EQ(app_current_view(&app), certificate);
        EXPECT_EQ(shown(), "") << "the certificate tab's message was dismissed";
        click_tab(book);
        app_close_tab(&app, book);
        pump_for(0.2);
        EXPECT_EQ(shown(), "");

        while (app.tabs->len > 0)
            app_close_tab(&app, (DocView *)g_ptr_array_index(app.tabs, app.tabs->len - 1));
        pump_for(0.2);
        EXPECT_EQ(shown(), "");
    }
}

/* ---- closing the real main window ---- */

/* What the notebook's "switch-page" found of the record while the window
 * was being destroyed. */
struct TeardownWatch {
    AppWindow *app;
    bool closing = false;
    int switches = 0;
    int stale = 0;
};

void watch_switch_page(GtkNotebook *, GtkWidget *, guint, gpointer data)
{
    auto *watch = (TeardownWatch *)data;
    if (!watch->closing)
        return;
    watch->switches++;
    if (watch->app->window || watch->app->search_toggle || watch->app->protect_toggle ||
        watch->app->find_bar || watch->app->tab_box)
        watch->stale++;
}

/* Closing the window as Alt+F4 does, with three tabs and the first, the
 * middle or the last one current: the window frees its header bar before the
 * notebook hands its pages back, so the record lets go of every widget
 * first, and nothing reaches a freed one (under the sanitizers, with
 * G_SLICE=always-malloc, a read of one aborts the run). */
TEST(WindowClose, TheRecordLetsGoOfTheWidgetsBeforeTheNotebookHandsItsPagesBack)
{
    ASSERT_TRUE(gtk_init_for_test()) << "no display for GTK";
    for (int current = 0; current < 3; current++) {
        SCOPED_TRACE("current tab " + std::to_string(current));
        AppWindow app{};
        ASSERT_TRUE(main_window_open(&app));
        for (int i = 0; i < 3; i++) {
            std::string path = "/docs/closing-" + std::to_string(i) + ".pdf";
            DocView *view = app_open_document(&app, path.c_str());
            dispatch_result(&app, fixture_open_result(view->doc_id, 2));
            pump_for(&app, 0.05);
        }
        gtk_notebook_set_current_page(app.notebook, current);
        pump_for(&app, 0.2);
        ASSERT_EQ(gtk_notebook_get_current_page(app.notebook), current);
        TeardownWatch watch{&app};
        g_signal_connect(app.notebook, "switch-page", G_CALLBACK(watch_switch_page), &watch);
        watch.closing = true;
        gtk_window_close(app.window);
        EXPECT_TRUE(pump_until(&app, [&] { return app.window == nullptr; }, 5))
            << "the window did not close";
        EXPECT_EQ(watch.stale, 0) << "of " << watch.switches << " switches while closing";
        main_window_close(&app);
    }
}

/* ---- the tab strip of the real main window ---- */

class TabStrip : public ::testing::Test {
protected:
    AppWindow app{};

    void SetUp() override
    {
        ASSERT_TRUE(gtk_init_for_test()) << "no display for GTK";
        ASSERT_TRUE(main_window_open(&app));
    }
    void TearDown() override
    {
        while (app.tabs && app.tabs->len > 0)
            app_close_tab(&app, tab(0));
        main_window_close(&app);
    }

    GtkWidget *scroller()
    {
        return gtk_widget_get_ancestor(app.tab_box, GTK_TYPE_SCROLLED_WINDOW);
    }
    DocView *tab(guint i) { return (DocView *)g_ptr_array_index(app.tabs, i); }

    /* Where a widget lies across the strip's visible part, in its pixels. */
    void span_in_strip(GtkWidget *widget, double *left, double *right)
    {
        graphene_rect_t bounds;
        ASSERT_TRUE(gtk_widget_compute_bounds(widget, scroller(), &bounds));
        *left = bounds.origin.x;
        *right = bounds.origin.x + bounds.size.width;
    }
    /* Whether the tab's chip is wholly in view. */
    bool chip_shown(DocView *view)
    {
        double left = 0, right = 0;
        span_in_strip(view->tab_slot, &left, &right);
        return left >= 0 && right <= gtk_widget_get_width(scroller()) + 0.5;
    }
    /* count loaded tabs named prefix + year, from first_year on. */
    void open_tabs(const std::string &prefix, int first_year, int count)
    {
        for (int i = 0; i < count; i++) {
            std::string path = prefix + std::to_string(first_year + i) + ".pdf";
            DocView *view = app_open_document(&app, path.c_str());
            dispatch_result(&app, fixture_open_result(view->doc_id, 2));
            pump_for(&app, 0.05);
        }
        pump_for(&app, 0.3);
    }
    /* The strip's own wheel controller, or nullptr. */
    GtkEventController *wheel()
    {
        GtkEventController *found = nullptr;
        g_autoptr(GListModel) controllers = gtk_widget_observe_controllers(scroller());
        for (guint i = 0; i < g_list_model_get_n_items(controllers); i++) {
            g_autoptr(GObject) controller = (GObject *)g_list_model_get_item(controllers, i);
            if (GTK_IS_EVENT_CONTROLLER_SCROLL(controller) &&
                g_strcmp0(gtk_event_controller_get_name(GTK_EVENT_CONTROLLER(controller)),
                          "tab-strip-wheel") == 0)
                found = GTK_EVENT_CONTROLLER(controller);
        }
        return found;
    }
};

/* Eight tabs of long names do not fit: each title keeps its first
 * characters readable, the strip stays left of the toolbar and scrolls, the
 * current tab is brought into view, and the wheel moves the strip. */
TEST_F(TabStrip, TabsThatDoNotFitKeepReadableTitlesAndTheStripScrolls)
{
    open_tabs("/docs/quarterly-report-", 2017, 8);
    GtkAdjustment *strip = gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scroller()));
    ASSERT_GT(gtk_adjustment_get_upper(strip), gtk_adjustment_get_page_size(strip))
        << "the tabs fit: the test proves nothing";

    for (guint i = 0; i < app.tabs->len; i++) {
        GtkWidget *title = gtk_widget_get_first_child(tab(i)->tab_chip);
        ASSERT_TRUE(TAB_IS_TITLE(title));
        g_autoptr(PangoLayout) layout = gtk_widget_create_pango_layout(title, "quarterly-");
        int readable = 0;
        pango_layout_get_pixel_size(layout, &readable, nullptr);
        EXPECT_GE(gtk_widget_get_width(title), readable) << "tab " << i;
    }

    /* The strip ends before the toolbar begins. */
    graphene_rect_t strip_bounds, toolbar_bounds;
    ASSERT_TRUE(gtk_widget_compute_bounds(scroller(), GTK_WIDGET(app.window), &strip_bounds));
    ASSERT_TRUE(
        gtk_widget_compute_bounds(app.toolbar_box, GTK_WIDGET(app.window), &toolbar_bounds));
    EXPECT_LE(strip_bounds.origin.x + strip_bounds.size.width, toolbar_bounds.origin.x);

    /* The last one opened is current and in view; switching to the first
     * brings it back into view. */
    EXPECT_TRUE(chip_shown(tab(7)));
    EXPECT_FALSE(chip_shown(tab(0)));
    gtk_notebook_set_current_page(app.notebook, 0);
    pump_for(&app, 0.2);
    EXPECT_TRUE(chip_shown(tab(0)));

    /* The wheel moves the strip along. */
    GtkEventController *strip_wheel = wheel();
    ASSERT_NE(strip_wheel, nullptr);
    double before = gtk_adjustment_get_value(strip);
    gboolean handled = FALSE;
    g_signal_emit_by_name(strip_wheel, "scroll", 0.0, 1.0, &handled);
    EXPECT_TRUE(handled);
    EXPECT_GT(gtk_adjustment_get_value(strip), before);
}

/* The text a label shows at its width: its runs, an ellipsis run (one glyph
 * in place of several characters) read as "…". */
std::string shown_text(GtkLabel *label)
{
    PangoLayout *layout = gtk_label_get_layout(label);
    const char *text = pango_layout_get_text(layout);
    std::string shown;
    PangoLayoutIter *iter = pango_layout_get_iter(layout);
    do {
        PangoLayoutRun *run = pango_layout_iter_get_run_readonly(iter);
        if (!run)
            continue;
        if (run->item->num_chars > run->glyphs->num_glyphs)
            shown += "\xe2\x80\xa6";
        else
            shown.append(text + run->item->offset, (size_t)run->item->length);
    } while (pango_layout_iter_next_run(iter));
    pango_layout_iter_free(iter);
    return shown;
}

/* Eleven tabs whose names differ only at their end, in a strip too narrow
 * for them: each title that gives way keeps its end, so no two read alike. */
TEST_F(TabStrip, TitlesOfSimilarNamesKeepTheirEnds)
{
    for (int i = 1; i <= 11; i++) {
        std::string path = "/docs/tab-document-number-" + std::to_string(i) + ".pdf";
        DocView *view = app_open_document(&app, path.c_str());
        dispatch_result(&app, fixture_open_result(view->doc_id, 2));
        pump_for(&app, 0.05);
    }
    pump_for(&app, 0.3);
    std::vector<std::string> seen;
    int shortened = 0;
    for (guint i = 0; i < app.tabs->len; i++) {
        SCOPED_TRACE("tab " + std::to_string(i + 1));
        GtkWidget *title = gtk_widget_get_first_child(tab(i)->tab_chip);
        ASSERT_TRUE(TAB_IS_TITLE(title));
        GtkWidget *short_label = gtk_widget_get_last_child(title);
        if (!gtk_widget_get_child_visible(short_label))
            continue;
        shortened++;
        std::string shown = shown_text(GTK_LABEL(short_label));
        std::string end = "-" + std::to_string(i + 1);
        EXPECT_TRUE(g_str_has_suffix(shown.c_str(), end.c_str())) << "shows " << shown;
        EXPECT_TRUE(std::find(seen.begin(), seen.end(), shown) == seen.end())
            << shown << " twice";
        seen.push_back(shown);
    }
    EXPECT_GT(shortened, 0) << "no title gave way: the test proves nothing";
}

/* Twelve tabs in a strip that shows a few: wherever the strip is scrolled to,
 * by the wheel, by a drag of its bar or to the far end, it comes to rest with
 * no chip cut at its left edge, and the new-tab button stays in view after
 * it. */
TEST_F(TabStrip, TheStripScrollsWholeChipsAndTheNewTabButtonStaysInReach)
{
    open_tabs("/docs/annual-statement-", 2010, 12);
    GtkAdjustment *strip = gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scroller()));
    ASSERT_GT(gtk_adjustment_get_upper(strip), gtk_adjustment_get_page_size(strip) * 2)
        << "the tabs fit: the test proves nothing";

    /* No chip straddles the strip's left edge; the button is whole, right of
     * the strip, inside the window. */
    auto check = [&](const std::string &how) {
        pump_for(&app, 0.2);
        SCOPED_TRACE(how + " to " + std::to_string(gtk_adjustment_get_value(strip)));
        for (guint i = 0; i < app.tabs->len; i++) {
            double left = 0, right = 0;
            span_in_strip(tab(i)->tab_slot, &left, &right);
            EXPECT_TRUE(right <= 0.5 || left >= -0.5) << "tab " << i << " cut at " << left;
        }
        graphene_rect_t button, strip_bounds;
        ASSERT_TRUE(gtk_widget_compute_bounds(app.new_tab_button, GTK_WIDGET(app.window),
                                              &button));
        ASSERT_TRUE(
            gtk_widget_compute_bounds(scroller(), GTK_WIDGET(app.window), &strip_bounds));
        EXPECT_TRUE(gtk_widget_get_mapped(app.new_tab_button));
        EXPECT_GE(button.origin.x, strip_bounds.origin.x + strip_bounds.size.width - 0.5);
        EXPECT_LE(button.origin.x + button.size.width,
                  gtk_widget_get_width(GTK_WIDGET(app.window)));
    };
    check("opened");
    GtkEventController *strip_wheel = wheel();
    ASSERT_NE(strip_wheel, nullptr);
    gtk_adjustment_set_value(strip, 0);
    check("scrolled to the start");
    for (int step = 0; step < 3; step++) {
        double before = gtk_adjustment_get_value(strip);
        gboolean handled = FALSE;
        g_signal_emit_by_name(strip_wheel, "scroll", 0.0, 1.0, &handled);
        EXPECT_GT(gtk_adjustment_get_value(strip), before);
        check("the wheel");
    }
    for (double to : {37.0, 171.5, 20.0}) {
        gtk_adjustment_set_value(strip, to);
        check("its bar");
    }
    gtk_adjustment_set_value(strip, gtk_adjustment_get_upper(strip));
    check("the far end");
    EXPECT_TRUE(chip_shown(tab(app.tabs->len - 1))) << "the last chip is not whole at the end";
    gtk_notebook_set_current_page(app.notebook, 5);
    check("the current chip");
    EXPECT_TRUE(chip_shown(tab(5)));
}

/* Whenever the current tab changes, a tab comes or goes, or the strip is
 * resized, the current chip ends whole in view with the strip resting where a
 * chip begins: a file handed to the running window (as from the command
 * line) while the strip shows its start, a switch to the far end, a tab
 * closed before the current one, the window made narrower, and the wheel
 * taken to either end. */
TEST_F(TabStrip, TheCurrentChipIsAlwaysWholeInViewAndTheStripRestsAtAChip)
{
    open_tabs("/docs/monthly-figures-", 2001, 7);
    GtkAdjustment *strip = gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scroller()));
    ASSERT_GT(gtk_adjustment_get_upper(strip), gtk_adjustment_get_page_size(strip))
        << "the tabs fit: the test proves nothing";
    auto at_a_chip = [&] {
        double value = gtk_adjustment_get_value(strip);
        for (guint i = 0; i < app.tabs->len; i++) {
            double left = 0, right = 0;
            span_in_strip(tab(i)->tab_slot, &left, &right);
            if (right > 0.5 && left < -0.5)
                return ::testing::AssertionFailure() << "tab " << i << " cut at " << left
                                                     << " (offset " << value << ")";
        }
        return ::testing::AssertionSuccess();
    };
    auto current_whole = [&](const std::string &how) {
        SCOPED_TRACE(how);
        DocView *current = app_current_view(&app);
        ASSERT_NE(current, nullptr);
        EXPECT_TRUE(pump_until(&app, [&] { return chip_shown(current); }, 3))
            << "the current chip is not whole in view";
        pump_for(&app, 0.2);
        EXPECT_TRUE(chip_shown(current)) << "the current chip went out of view";
        EXPECT_TRUE(at_a_chip());
    };

    gtk_notebook_set_current_page(app.notebook, 0);
    current_whole("the first tab");
    g_autoptr(GFile) handed = g_file_new_for_path("/docs/monthly-figures-2008.pdf");
    GFile *files[] = {handed};
    app_open_files(&app, files, 1);
    ASSERT_EQ(app.tabs->len, 8u);
    current_whole("a file handed to the running window");
    dispatch_result(&app, fixture_open_result(tab(7)->doc_id, 2));
    current_whole("the file handed over, open");
    EXPECT_EQ(app_current_view(&app), tab(7));

    gtk_notebook_set_current_page(app.notebook, 3);
    current_whole("a switch back");
    gtk_notebook_set_current_page(app.notebook, 6);
    current_whole("a switch along");
    app_close_tab(&app, tab(0));
    current_whole("a tab closed before the current one");

    int width = gtk_widget_get_width(GTK_WIDGET(app.window));
    int height = gtk_widget_get_height(GTK_WIDGET(app.window));
    gtk_window_set_default_size(app.window, width * 3 / 4, height);
    pump_until(&app, [&] { return gtk_widget_get_width(GTK_WIDGET(app.window)) < width; }, 3);
    current_whole("the window made narrower");

    GtkEventController *strip_wheel = wheel();
    ASSERT_NE(strip_wheel, nullptr);
    for (double direction : {1.0, -1.0}) {
        for (guint step = 0; step < app.tabs->len; step++) {
            gboolean handled = FALSE;
            g_signal_emit_by_name(strip_wheel, "scroll", 0.0, direction, &handled);
            pump_for(&app, 0.05);
            EXPECT_TRUE(at_a_chip()) << "the wheel, step " << step;
        }
        double end = direction > 0 ? gtk_adjustment_get_upper(strip) -
                                         gtk_adjustment_get_page_size(strip)
                                   : 0;
        EXPECT_NEAR(gtk_adjustment_get_value(strip), end, 0.5) << "the wheel stopped short";
    }
}

} // namespace
