/* Printing through the real worker, in-process on a window of our own: a
 * generated 3-page PDF exported to a PDF file gives 3 pages, each showing its
 * own page; closing the tab while a page is being rendered ends the run. */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <mupdf/fitz.h>

#include <string>
#include <vector>

#include "canvas/docview.h"
#include "canvas/zoom.h"
#include "fixtures.h"
#include "fixtures_edition.h"
#include "fixtures_text.h"
#include "fixtures_app.h"
#include "shell/app.h"
#include "shell/about.h"
#include "shell/dispatch.h"
#include "shell/shortcuts.h"
#include "shell/print.h"
#include "shell/tabs.h"
#include "worker/worker.h"
#include "gui/gui_support.h"

namespace {

/* The baselines of the three pages' single lines, in points from the top. */
const double line_y[3] = {120, 420, 720};

class Print : public ::testing::Test {
protected:
    AppWindow app{};
    GThread *worker = nullptr;
    std::string out_dir;

    /* Results go to this test's record; closing_page, when set, closes the tab
     * as that page's print render arrives, before it is applied. */
    static Print *current;
    int closing_page = -1;
    DocView *closing_view = nullptr;

    static gboolean forward(gpointer data)
    {
        WorkerResult *result = (WorkerResult *)data;
        Print *self = current;
        if (self->closing_view && result->kind == WORKER_RESULT_RENDER &&
            result->generation == -1 && result->page == self->closing_page) {
            app_close_tab(&self->app, self->closing_view);
            self->closing_view = nullptr;
        }
        dispatch_result(&self->app, result);
        return G_SOURCE_REMOVE;
    }
    static void sink(WorkerResult *result, gpointer) { g_idle_add(forward, result); }

    void SetUp() override
    {
        ASSERT_TRUE(gtk_init_for_test()) << "no display for GTK";
        current = this;
        fixture_app_init(&app, 800);
        app.link_allow_internal = 1;

        app.window = GTK_WINDOW(gtk_window_new());
        GtkWidget *box = tabs_column_new(&app, false);
        gtk_window_set_child(app.window, box);
        gtk_window_set_default_size(app.window, 800, 600);
        gtk_window_present(app.window);

        worker = worker_start(app.request_queue, sink, nullptr);

        g_autofree char *tmp = g_dir_make_tmp("print-XXXXXX", NULL);
        out_dir = tmp;
    }

    void TearDown() override
    {
        app_queue_push(&app, worker_request_new(QUIT, 0));
        g_thread_join(worker);
        run_pending_events();
        app.closing = 1;
        gtk_window_destroy(app.window);
        run_pending_events();
        fixture_free_tabs(&app);
        fixture_discard_requests(&app);
        g_async_queue_unref(app.request_queue);
        g_array_unref(app.batch_doc_ids);
        g_free(app.print_error);
        g_free(app.print_pixels);
        fixture_remove_tree(out_dir);
    }

    DocView *open_three_pages()
    {
        std::string pdf = fixture_text_pdf("print-three.pdf", {{{72, line_y[0], "ALPHA"}},
                                                               {{72, line_y[1], "BRAVO"}},
                                                               {{72, line_y[2], "CHARLIE"}}},
                                           36);
        DocView *view = app_open_document(&app, pdf.c_str());
        for (int i = 0; i < 2000 && view && !view->loaded; i++)
            g_main_context_iteration(NULL, TRUE);
        return view;
    }

    std::string error_text() const
    {
        return gtk_widget_get_visible(app.error_bar)
                   ? gtk_label_get_text(GTK_LABEL(app.error_label))
                   : "";
    }
};
Print *Print::current = nullptr;

/* Page count of a PDF and, for each page, the centre of its dark pixels in
 * points from the page's top left (-1 for a page without any) and the size of
 * the box around them. */
struct PrintedPages {
    int count = -1;
    std::vector<double> dark_centre, dark_centre_x, dark_width, dark_height;
};

PrintedPages read_printed(const std::string &path)
{
    PrintedPages printed;
    fz_context *ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);
    fz_register_document_handlers(ctx);
    fz_document *volatile doc = NULL;
    fz_pixmap *volatile pix = NULL;
    fz_try(ctx)
    {
        doc = fz_open_document(ctx, path.c_str());
        printed.count = fz_count_pages(ctx, doc);
        for (int i = 0; i < printed.count; i++) {
            pix = fz_new_pixmap_from_page_number(ctx, doc, i, fz_identity, fz_device_gray(ctx),
                                                 0);
            double sum = 0, sum_x = 0, n = 0;
            int w = fz_pixmap_width(ctx, pix), h = fz_pixmap_height(ctx, pix);
            int x0 = w, y0 = h, x1 = -1, y1 = -1;
            unsigned char *samples = fz_pixmap_samples(ctx, pix);
            int stride = (int)fz_pixmap_stride(ctx, pix);
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                    if (samples[y * stride + x] < 96) {
                        sum += y;
                        sum_x += x;
                        n++;
                        x0 = MIN(x0, x), x1 = MAX(x1, x), y0 = MIN(y0, y), y1 = MAX(y1, y);
                    }
            printed.dark_centre.push_back(n > 0 ? sum / n : -1);
            printed.dark_centre_x.push_back(n > 0 ? sum_x / n : -1);
            printed.dark_width.push_back(x1 - x0 + 1);
            printed.dark_height.push_back(y1 - y0 + 1);
            fz_drop_pixmap(ctx, pix);
            pix = NULL;
        }
    }
    fz_always(ctx)
    {
        fz_drop_pixmap(ctx, pix);
        fz_drop_document(ctx, doc);
    }
    fz_catch(ctx) printed.count = -1;
    fz_drop_context(ctx);
    return printed;
}

/* Printing to a file proposes the document's name, in the folder of the
 * file printed to last. */
TEST(PrintSettings, ProposeTheDocumentsNameInTheFolderPrintedToLast)
{
    struct Case {
        const char *last_uri, *document, *dir, *basename;
    } cases[] = {
        {nullptr, "/docs/report.pdf", nullptr, "report"},
        {nullptr, "/docs/book.epub", nullptr, "book"},
        {nullptr, "/docs/.hidden", nullptr, ".hidden"},
        {"file:///tmp/out/earlier.pdf", "/docs/report.v2.pdf", "/tmp/out", "report.v2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.document);
        g_autoptr(GtkPrintSettings) settings = gtk_print_settings_new();
        if (c.last_uri)
            gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, c.last_uri);
        print_settings_for_document(settings, c.document);
        EXPECT_EQ(gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI), nullptr);
        EXPECT_STREQ(gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_DIR), c.dir);
        EXPECT_STREQ(gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_BASENAME),
                     c.basename);
    }
}

TEST_F(Print, AThreePagePdfPrintsToThreePagesEachWithItsOwnContent)
{
    DocView *view = open_three_pages();
    ASSERT_TRUE(view && view->loaded);
    ASSERT_EQ(view->page_count, 3);

    std::string out = out_dir + "/printed.pdf";
    GError *error = NULL;
    GtkPrintOperationResult result =
        print_run(&app, view, GTK_PRINT_OPERATION_ACTION_EXPORT, out.c_str(), &error);
    ASSERT_EQ(result, GTK_PRINT_OPERATION_RESULT_APPLY) << (error ? error->message : "");
    EXPECT_EQ(error_text(), "");

    PrintedPages printed = read_printed(out);
    ASSERT_EQ(printed.count, 3);
    for (int i = 0; i < 3; i++)
        ASSERT_GT(printed.dark_centre[i], 0) << "page " << i + 1 << " is blank";
    /* Each printed page carries its own line: the lines lie 300 points apart,
     * as on the document's pages (the printer's margin moves them all alike). */
    EXPECT_NEAR(printed.dark_centre[1] - printed.dark_centre[0], line_y[1] - line_y[0], 6);
    EXPECT_NEAR(printed.dark_centre[2] - printed.dark_centre[1], line_y[2] - line_y[1], 6);
    /* And at its place on the page, less the margin. */
    EXPECT_NEAR(printed.dark_centre[0], line_y[0], 60);
}

TEST_F(Print, APageAtAQuarterTurnPrintsTurned)
{
    DocView *view = open_three_pages();
    ASSERT_TRUE(view && view->loaded);
    docview_rotate_right(view);
    ASSERT_EQ(view->rotation, 1);

    std::string out = out_dir + "/turned.pdf";
    ASSERT_EQ(print_run(&app, view, GTK_PRINT_OPERATION_ACTION_EXPORT, out.c_str(), NULL),
              GTK_PRINT_OPERATION_RESULT_APPLY);
    PrintedPages printed = read_printed(out);
    ASSERT_EQ(printed.count, 3);
    /* "BRAVO" on page 2 now runs downwards, at 792 - 420 points from the left
     * of the turned page (plus the margin). */
    ASSERT_GT(printed.dark_centre_x[1], 0);
    EXPECT_GT(printed.dark_height[1], printed.dark_width[1]);
    EXPECT_NEAR(printed.dark_centre_x[1], 792 - line_y[1], 60);
}

TEST_F(Print, ClosingTheTabWhileAPageRendersEndsTheRun)
{
    DocView *view = open_three_pages();
    ASSERT_TRUE(view && view->loaded);
    closing_page = 0;
    closing_view = view;

    std::string out = out_dir + "/closed.pdf";
    GError *error = NULL;
    GtkPrintOperationResult result =
        print_run(&app, view, GTK_PRINT_OPERATION_ACTION_EXPORT, out.c_str(), &error);
    EXPECT_EQ(closing_view, nullptr) << "the tab was not closed during the run";
    EXPECT_EQ(app.tabs->len, 0u);
    EXPECT_EQ(result, GTK_PRINT_OPERATION_RESULT_CANCEL);
    g_clear_error(&error);
    EXPECT_EQ(error_text(), "");
    EXPECT_EQ(app.print_pixels, nullptr);
}

/* ---- the About and Keyboard Shortcuts windows ---- */

void collect_labels(GtkWidget *widget, std::vector<std::string> *texts)
{
    std::vector<GtkWidget *> all;
    collect_widgets(widget, all);
    for (GtkWidget *w : all)
        if (GTK_IS_LABEL(w))
            texts->push_back(gtk_label_get_text(GTK_LABEL(w)));
}

bool has_text(const std::vector<std::string> &texts, const std::string &text)
{
    for (const std::string &t : texts)
        if (t == text)
            return true;
    return false;
}

void shoot_if_asked(const char *name)
{
    const char *dir = g_getenv("PRINT_TEST_SHOTS");
    if (!dir)
        return;
    for (int i = 0; i < 40; i++) {
        run_pending_events();
        g_usleep(10000);
    }
    fixture_screenshot(std::string(dir) + "/" + name + ".png");
}

/* A presented main window for the info windows to stand over. */
class InfoWindows : public ::testing::Test {
protected:
    AppWindow app{};
    void SetUp() override
    {
        ASSERT_TRUE(gtk_init_check());
        app.window = GTK_WINDOW(gtk_window_new());
        gtk_window_present(app.window);
    }
    void TearDown() override
    {
        if (app.window)
            gtk_window_destroy(app.window);
    }
    /* The texts of a window's labels; the window is shot as name when asked,
     * then destroyed. */
    static std::vector<std::string> labels_then_close(GtkWindow *window, const char *name)
    {
        std::vector<std::string> texts;
        collect_labels(GTK_WIDGET(window), &texts);
        shoot_if_asked(name);
        gtk_window_destroy(window);
        return texts;
    }
};

TEST_F(InfoWindows, AboutListsTheModulesVersionAndBuildMarker)
{
    GtkWindow *about = about_window_show(&app);
    EXPECT_TRUE(gtk_window_get_modal(about));
    EXPECT_FALSE(gtk_window_get_resizable(about));
    EXPECT_EQ(gtk_window_get_transient_for(about), app.window);
    std::vector<std::string> texts = labels_then_close(about, "about");
    EXPECT_TRUE(has_text(texts, "none - reduced variant"));
    EXPECT_TRUE(has_text(texts, app_version_string()));
    EXPECT_TRUE(has_text(texts, app_build_marker()));
    g_autofree char *toolkit = g_strdup_printf("GTK %u.%u.%u", gtk_get_major_version(),
                                               gtk_get_minor_version(), gtk_get_micro_version());
    EXPECT_TRUE(has_text(texts, toolkit));
}

/* This edition lists no key of the annotation tools, their saving and
 * undoing, or the form fields, which it does not offer; the edition with
 * them lists every entry. */
TEST_F(InfoWindows, ShortcutsListWhatTheEditionOffers)
{
    std::vector<std::string> texts = labels_then_close(shortcuts_window_show(&app), "shortcuts");
    for (const char *absent :
         {"Ctrl+Z", "Ctrl+Shift+Z / Ctrl+Y", "Ctrl+S", "Ctrl+H", "Ctrl+U", "Ctrl+Shift+X / Ctrl+K",
          "Ctrl+Shift+U", "Tab / Shift+Tab", "Invio / Spazio", "Highlight the selected text",
          "Strike through the selected text", "Save changes", "Next / previous form field"})
        EXPECT_FALSE(has_text(texts, absent)) << absent;
    for (const char *present : {"Ctrl+O", "Ctrl+F", "Ctrl+C", "Ctrl+Shift+N", "Esc",
                                "Copy the selected text", "Exit fullscreen"})
        EXPECT_TRUE(has_text(texts, present)) << present;

    FullEdition full;
    texts = labels_then_close(shortcuts_window_show(&app), "shortcuts-full");
    EXPECT_EQ(shortcut_entry_count, 28u);
    for (size_t i = 0; i < shortcut_entry_count; i++)
        EXPECT_TRUE(has_text(texts, shortcut_entries[i].keys)) << shortcut_entries[i].keys;
    EXPECT_TRUE(has_text(texts, "Highlight the selected text"));
}

} // namespace
