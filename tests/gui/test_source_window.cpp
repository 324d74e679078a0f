/* The PDF source window on real widgets with a running worker: the text
 * arrives, stays read-only until the warning is confirmed, an edit is saved
 * into the file and shows in the reopened document; the head lines stay
 * locked; closing with unsaved edits asks, and a failed save keeps the
 * window; the main window's close prompt counts the window's edits. */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gdk/x11/gdkx.h>

#include <algorithm>
#include <string>

#include "canvas/docview.h"
#include "fixtures.h"
#include "fixtures_app.h"
#include "shell/app.h"
#include "shell/dispatch.h"
#include "shell/source_window.h"
#include "shell/tabs.h"
#include "worker/worker.h"
/* After gtest and GTK: Xlib's macros (None, Bool ...) would break them. */
#include "gui/gui_support.h"

namespace {

bool is_alert(GtkWidget *w)
{
    return GTK_IS_MESSAGE_DIALOG(w);
}

GtkWidget *find_alert(void)
{
    return find_toplevel(is_alert, true);
}

/* The page size of a PDF file as the engine reads it afresh. */
fz_rect first_page_bounds(const std::string &path)
{
    fz_rect bounds = fz_empty_rect;
    fixture_with_engine("page bounds", [&](fz_context *ctx) {
        fz_document *volatile doc = nullptr;
        fz_page *volatile page = nullptr;
        fz_try(ctx)
        {
            doc = fz_open_document(ctx, path.c_str());
            page = fz_load_page(ctx, doc, 0);
            bounds = fz_bound_page(ctx, page);
        }
        fz_always(ctx)
        {
            fz_drop_page(ctx, page);
            fz_drop_document(ctx, doc);
        }
        fz_catch(ctx) fz_rethrow(ctx);
    });
    return bounds;
}

class SourceWindowOnWidgets : public ::testing::Test {
protected:
    AppWindow app{};
    GThread *worker = NULL;

    void SetUp() override
    {
        ASSERT_TRUE(gtk_init_for_test()) << "no display for GTK";
        worker_results_collect();
        fixture_app_init(&app, 900);
        worker = worker_start(app.request_queue, worker_results_sink, nullptr);
        app.window = GTK_WINDOW(gtk_window_new());
        g_signal_connect(app.window, "destroy", G_CALLBACK(tabs_window_forget), &app);
        gtk_window_set_child(app.window, tabs_column_new(&app, false));
        gtk_window_set_default_size(app.window, 800, 600);
        gtk_window_present(app.window);
    }

    void TearDown() override
    {
        while (GtkWidget *alert = find_alert())
            gtk_window_destroy(GTK_WINDOW(alert));
        while (app.source_windows && app.source_windows->len)
            gtk_window_destroy(((SourceWindow *)g_ptr_array_index(app.source_windows, 0))->window);
        window_app_close(&app, worker);
        g_clear_pointer(&app.source_windows, g_ptr_array_unref);
        if (app.close_wait) {
            close_wait_clear(app.close_wait);
            g_free(app.close_wait);
        }
    }

    bool pump_until(const std::function<bool()> &done, double seconds = 20)
    {
        return ::pump_until(&app, done, seconds);
    }

    DocView *open(const std::string &path)
    {
        DocView *view = app_open_document(&app, path.c_str());
        EXPECT_TRUE(pump_until([&] { return view->loaded != 0; })) << "the document did not open";
        return view;
    }

    /* The source window of the current tab, with its text loaded. */
    SourceWindow *open_source(DocView *view)
    {
        srcview_open_checked(&app);
        SourceWindow *sw = srcview_find(&app, view->doc_id);
        EXPECT_NE(sw, nullptr);
        if (!sw)
            return nullptr;
        EXPECT_TRUE(pump_until([&] { return sw->segments != nullptr; })) << "no source text";
        return sw;
    }

    void answer_alert(int button)
    {
        GtkWidget *alert = find_alert();
        ASSERT_NE(alert, nullptr);
        gtk_dialog_response(GTK_DIALOG(alert), button);
        run_pending_events(50);
    }

    static GtkTextBuffer *buffer(SourceWindow *sw)
    {
        return gtk_text_view_get_buffer(GTK_TEXT_VIEW(sw->view));
    }

    /* The first occurrence of needle after `after` (anywhere for ""). */
    static bool find(SourceWindow *sw, const std::string &after, const std::string &needle,
                     GtkTextIter *match_start, GtkTextIter *match_end)
    {
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(buffer(sw), &start, &end);
        if (!after.empty() &&
            !gtk_text_iter_forward_search(&start, after.c_str(), GTK_TEXT_SEARCH_TEXT_ONLY,
                                          nullptr, &start, nullptr))
            return false;
        return gtk_text_iter_forward_search(&start, needle.c_str(), GTK_TEXT_SEARCH_TEXT_ONLY,
                                            match_start, match_end, nullptr);
    }

    /* Replaces the first occurrence of `from` after `after` as a user's
     * typing would (refused on locked text); false when it was refused. */
    static bool replace(SourceWindow *sw, const std::string &after, const std::string &from,
                        const std::string &to)
    {
        GtkTextIter match_start, match_end;
        if (!find(sw, after, from, &match_start, &match_end))
            return false;
        gboolean editable = gtk_text_view_get_editable(GTK_TEXT_VIEW(sw->view));
        if (!gtk_text_buffer_delete_interactive(buffer(sw), &match_start, &match_end, editable))
            return false;
        return gtk_text_buffer_insert_interactive(buffer(sw), &match_start, to.c_str(), -1,
                                                  editable);
    }

    /* Types text just before the first occurrence of needle after `after`. */
    static bool type_before(SourceWindow *sw, const std::string &after, const std::string &needle,
                            const std::string &text)
    {
        GtkTextIter match_start, match_end;
        return find(sw, after, needle, &match_start, &match_end) &&
               gtk_text_buffer_insert_interactive(
                   buffer(sw), &match_start, text.c_str(), -1,
                   gtk_text_view_get_editable(GTK_TEXT_VIEW(sw->view)));
    }

    /* The whole text of the view. */
    static std::string buffer_text(SourceWindow *sw)
    {
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(buffer(sw), &start, &end);
        g_autofree char *all = gtk_text_buffer_get_text(buffer(sw), &start, &end, FALSE);
        return all;
    }

    /* The number of the object whose value holds "/Type /Page". */
    static std::string page_object_number(SourceWindow *sw)
    {
        std::string text = buffer_text(sw);
        size_t head = text.rfind(" 0 obj\n", text.find("/Type /Page\n"));
        size_t line = text.rfind('\n', head);
        line = line == std::string::npos ? 0 : line + 1;
        return text.substr(line, head - line);
    }

    static void confirm_editing(SourceWindow *sw)
    {
        g_signal_emit_by_name(sw->edit_button, "clicked");
        run_pending_events(50);
    }

    /* The source window of the current tab, its text loaded and editable. */
    SourceWindow *open_editable(DocView *view)
    {
        SourceWindow *sw = open_source(view);
        if (!sw)
            return nullptr;
        confirm_editing(sw);
        answer_alert(1);
        return sw->editing ? sw : nullptr;
    }
};

TEST_F(SourceWindowOnWidgets, AConfirmedEditIsSavedAndShowsInTheReopenedDocument)
{
    std::string path = fixture_pdf("source-window.pdf", 1, 612, 792);
    DocView *view = open(path);

    /* Progress shows while the text is on its way, not after. */
    auto progress = [&](int percent) {
        WorkerResult *r = worker_result_new(WORKER_RESULT_SOURCE_PROGRESS, view->doc_id);
        r->source_percent = percent;
        dispatch_result(&app, r);
    };
    srcview_open_checked(&app);
    SourceWindow *sw = srcview_find(&app, view->doc_id);
    ASSERT_NE(sw, nullptr);
    EXPECT_STREQ(gtk_stack_get_visible_child_name(sw->stack), "loading");
    progress(31);
    EXPECT_STREQ(gtk_label_get_text(sw->progress_label), "Loading: 31%");
    ASSERT_TRUE(pump_until([&] { return sw->segments != nullptr; })) << "no source text";
    progress(62);
    EXPECT_STREQ(gtk_label_get_text(sw->progress_label), "Loading: 31%");

    /* A window of the main window's, read-only until the warning; the
     * window manager shows its own title. */
    EXPECT_EQ(gtk_window_get_transient_for(sw->window), app.window);
    Window xid = gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(sw->window)));
    EXPECT_EQ(x_wait_title(xid, "Source of source-window.pdf", 20), "Source of source-window.pdf");
    EXPECT_STREQ(gtk_stack_get_visible_child_name(sw->stack), "editor");
    EXPECT_TRUE(gtk_widget_get_visible(sw->edit_button));
    EXPECT_FALSE(gtk_widget_get_visible(sw->save_button));
    EXPECT_FALSE(replace(sw, "/Type /Page\n", "612", "300"));
    EXPECT_FALSE(sw->modified);

    /* The command again presents the same window. */
    srcview_open_checked(&app);
    EXPECT_EQ(app.source_windows->len, 1u);

    /* Cancel leaves it read-only; Continue makes it editable. */
    confirm_editing(sw);
    GtkWidget *warning = find_alert();
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(string_property(warning, "text"),
              "Editing the source can irreversibly corrupt the PDF.");
    /* It stands over the source window without outgrowing it. */
    pump_until([&] { return gtk_widget_get_mapped(warning); }, 5);
    EXPECT_LT(gtk_widget_get_width(warning), gtk_widget_get_width(GTK_WIDGET(sw->window)));
    answer_alert(0);
    EXPECT_FALSE(sw->editing);
    confirm_editing(sw);
    answer_alert(1);
    ASSERT_TRUE(sw->editing);
    EXPECT_FALSE(gtk_widget_get_visible(sw->edit_button));
    EXPECT_TRUE(gtk_widget_get_visible(sw->save_button));

    /* Head and "endobj" lines stay locked; the values take the edit. */
    EXPECT_FALSE(replace(sw, "", "1 0 obj", "9 0 obj"));
    EXPECT_FALSE(replace(sw, "", "endobj", "endobx"));
    ASSERT_TRUE(replace(sw, "/Type /Page\n", "612 792", "300 400"));
    EXPECT_TRUE(sw->modified);

    g_signal_emit_by_name(sw->save_button, "clicked");
    ASSERT_TRUE(pump_until([&] { return !sw->modified; })) << "the save did not succeed";
    /* The Save button says for a moment that the edits are written. */
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(sw->save_button)), "Saved!");
    EXPECT_FALSE(gtk_widget_get_can_target(sw->save_button));
    ASSERT_TRUE(pump_until([&] { return view->pages && view->pages[0].width_pt == 300; }))
        << "the tab did not show the new page size";
    EXPECT_TRUE(pump_until(
        [&] { return g_strcmp0(gtk_button_get_label(GTK_BUTTON(sw->save_button)), "Save") == 0; },
        5));
    EXPECT_TRUE(gtk_widget_get_can_target(sw->save_button));
    EXPECT_EQ(view->pages[0].height_pt, 400);
    EXPECT_FALSE(gtk_widget_get_visible(app.error_bar));

    fz_rect bounds = first_page_bounds(path);
    EXPECT_EQ(bounds.x1 - bounds.x0, 300);
    EXPECT_EQ(bounds.y1 - bounds.y0, 400);

    /* Nothing unsaved: Escape, as the window's key controller takes it,
     * closes the window at once. */
    gboolean handled = FALSE;
    GListModel *controllers = gtk_widget_observe_controllers(GTK_WIDGET(sw->window));
    for (guint i = 0; !handled && i < g_list_model_get_n_items(controllers); i++) {
        g_autoptr(GObject) controller = (GObject *)g_list_model_get_item(controllers, i);
        if (GTK_IS_EVENT_CONTROLLER_KEY(controller))
            g_signal_emit_by_name(controller, "key-pressed", GDK_KEY_Escape, 0,
                                  (GdkModifierType)0, &handled);
    }
    g_object_unref(controllers);
    EXPECT_TRUE(handled);
    run_pending_events(50);
    EXPECT_EQ(srcview_find(&app, view->doc_id), nullptr) << "Escape did not close the window";
}

TEST_F(SourceWindowOnWidgets, ClosingWithSaveKeepsTheWindowUntilTheEditsAreWritten)
{
    std::string path = fixture_pdf("source-close.pdf", 1, 612, 792);
    std::string before = fixture_read_file(path);
    DocView *view = open(path);
    SourceWindow *sw = open_editable(view);
    ASSERT_NE(sw, nullptr);
    /* Text typed at the very start of the "endobj" line belongs to the
     * object before it: here it makes the page's value invalid. */
    ASSERT_TRUE(replace(sw, "/Type /Page\n", "612 792", "300 400"));
    ASSERT_TRUE(type_before(sw, "/Type /Page\n", "endobj", "junk\n"));
    std::string page_number = page_object_number(sw);
    int32_t id = view->doc_id;

    /* The main window's close prompt counts the source window's edits. */
    EXPECT_TRUE(app_confirm_close_window(&app, 0));
    GtkWidget *prompt = find_alert();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(string_property(prompt, "text"),
              "Save changes to \"source-close.pdf\" before closing?");
    answer_alert(0);

    /* Save on closing: the window waits, insensitive, and the refused edit
     * comes back over it with its object number; nothing was written. */
    gtk_window_close(sw->window);
    run_pending_events(50);
    ASSERT_NE(find_alert(), nullptr);
    answer_alert(2);
    ASSERT_EQ(srcview_find(&app, id), sw);
    EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(sw->window)));
    ASSERT_TRUE(pump_until([&] { return find_alert() != nullptr; }));
    std::string message = string_property(find_alert(), "text");
    /* The object and the line of the view the fault is on, said once. */
    std::string text = buffer_text(sw);
    size_t junk = text.find("junk\nendobj");
    ASSERT_NE(junk, std::string::npos);
    std::string line = std::to_string(std::count(text.begin(), text.begin() + junk, '\n') + 1);
    EXPECT_EQ(message, "Unable to save the PDF source (object " + page_number + ", line " + line +
                           "): text after the object's value (junk) - no changes saved");
    EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(sw->window)));
    EXPECT_TRUE(sw->modified);
    EXPECT_TRUE(fixture_read_file(path) == before);
    answer_alert(0);

    /* Escape asks again; "Don't save" closes without writing. */
    gtk_window_close(sw->window);
    run_pending_events(50);
    answer_alert(1);
    EXPECT_EQ(srcview_find(&app, id), nullptr);
    EXPECT_TRUE(fixture_read_file(path) == before);
}

/* A save that the document's file refuses (another program has put another
 * file in its place) offers to write the edits into a copy: the copy holds
 * them, the file keeps its bytes and the window keeps its edits. */
TEST_F(SourceWindowOnWidgets, ARefusedSaveOffersToWriteTheEditsIntoACopy)
{
    std::string path = fixture_pdf("source-refused.pdf", 1, 612, 792);
    DocView *view = open(path);
    SourceWindow *sw = open_editable(view);
    ASSERT_NE(sw, nullptr);
    ASSERT_TRUE(replace(sw, "/Type /Page\n", "612 792", "300 400"));
    fixture_write_file(path, fixture_read_file(path)); /* another file now */
    std::string before = fixture_read_file(path);

    g_signal_emit_by_name(sw->save_button, "clicked");
    ASSERT_TRUE(pump_until([&] { return find_alert() != nullptr; }));
    GtkWidget *alert = find_alert();
    EXPECT_EQ(string_property(alert, "text"),
              "Unable to save the PDF source: source-refused.pdf changed on disk since it was "
              "opened; nothing was written");
    std::vector<GtkWidget *> all;
    collect_widgets(alert, all);
    std::vector<std::string> buttons;
    for (GtkWidget *w : all)
        if (GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w)))
            buttons.push_back(gtk_button_get_label(GTK_BUTTON(w)));
    EXPECT_EQ(buttons, (std::vector<std::string>{"Close", "Save Copy..."}));
    answer_alert(1);

    std::string copy = fixture_path("source-refused-copy.pdf");
    ASSERT_TRUE(save_chooser_accept(&app, copy));
    ASSERT_TRUE(pump_until([&] { return find_alert() != nullptr; }));
    EXPECT_EQ(string_property(find_alert(), "text"), "The edits were saved to a copy");
    EXPECT_EQ(string_property(find_alert(), "secondary-text"), "Copy written to:\n" + copy);
    answer_alert(0);
    fz_rect bounds = first_page_bounds(copy);
    EXPECT_EQ(bounds.x1 - bounds.x0, 300);
    EXPECT_EQ(bounds.y1 - bounds.y0, 400);
    EXPECT_TRUE(fixture_read_file(path) == before);
    EXPECT_FALSE(fixture_side_files_left(copy));
    EXPECT_TRUE(sw->modified);
}

TEST_F(SourceWindowOnWidgets, ATabClosedWithSaveWaitsForItsSourceWindowsSave)
{
    std::string path = fixture_pdf("source-tab.pdf", 1, 612, 792);
    DocView *view = open(path);
    int32_t id = view->doc_id;
    SourceWindow *sw = open_editable(view);
    ASSERT_NE(sw, nullptr);
    ASSERT_TRUE(replace(sw, "/Type /Page\n", "612 792", "200 100"));

    app_confirm_close_tab(&app, view);
    GtkWidget *prompt = find_alert();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(string_property(prompt, "text"), "Save changes to \"source-tab.pdf\"?");
    answer_alert(2);
    EXPECT_EQ(app_view_by_id(&app, id), view);
    ASSERT_TRUE(pump_until([&] { return app_view_by_id(&app, id) == nullptr; }))
        << "the tab did not close after the save";
    EXPECT_EQ(srcview_find(&app, id), nullptr);
    fz_rect bounds = first_page_bounds(path);
    EXPECT_EQ(bounds.x1 - bounds.x0, 200);
}

/* The characters on the second screen line of the source line that holds
 * marker: the line wraps at least once in the window. */
long second_screen_line_length(SourceWindow *sw, const std::string &marker)
{
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(sw->view));
    GtkTextIter start, end;
    gtk_text_buffer_get_start_iter(buffer, &start);
    if (!gtk_text_iter_forward_search(&start, marker.c_str(), GTK_TEXT_SEARCH_TEXT_ONLY, &start,
                                      nullptr, nullptr))
        return -1;
    gtk_text_iter_set_line_offset(&start, 0);
    if (!gtk_text_view_forward_display_line(GTK_TEXT_VIEW(sw->view), &start) ||
        gtk_text_iter_starts_line(&start))
        return -1;
    end = start;
    gtk_text_view_forward_display_line_end(GTK_TEXT_VIEW(sw->view), &end);
    return gtk_text_iter_get_offset(&end) - gtk_text_iter_get_offset(&start);
}

/* Long lines wrap without a drawn hyphen: a screen line of letters holds as
 * many characters as one of signs, where no hyphen is ever drawn. */
TEST_F(SourceWindowOnWidgets, LongLinesWrapWithoutHyphens)
{
    std::string path = fixture_path("source-wrap.pdf");
    std::string letters, signs;
    for (int i = 0; i < 60; i++) {
        letters += "Walkdocument";
        signs += "============";
    }
    fixture_engine_pdf(path, [&](fz_context *ctx, pdf_document *doc) {
        fixture_pdf_append_page(ctx, doc, fz_make_rect(0, 0, 200, 200), nullptr,
                                "% " + letters + "\n% " + signs + "\n");
    });
    DocView *view = open(path);
    SourceWindow *sw = open_source(view);
    ASSERT_NE(sw, nullptr);
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(sw->view)); }, 5));
    pump_until([] { return false; }, 0.3);

    long sign_length = second_screen_line_length(sw, "% ====");
    ASSERT_GT(sign_length, 10) << "the line of signs did not wrap";
    EXPECT_EQ(second_screen_line_length(sw, "% Walk"), sign_length);
}

} // namespace
