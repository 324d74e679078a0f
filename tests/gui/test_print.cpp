/* Printing through the real worker, in-process on a window of our own: a
 * generated 3-page PDF exported to a PDF file gives 3 pages, each showing its
 * own page; closing the tab while a page is being rendered ends the run. */
#include <gtest/gtest.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <mupdf/fitz.h>

#include <string>
#include <vector>

#include "canvas/docview.h"
#include "canvas/zoom.h"
#include "common/open_docs.h"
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
#include "shell/platform/platform.h"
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
    /* When set, opened in a tab as the first page's print render arrives. */
    std::string opening_path;

    static gboolean forward(gpointer data)
    {
        WorkerResult *result = (WorkerResult *)data;
        Print *self = current;
        if (self->closing_view && result->kind == WORKER_RESULT_RENDER &&
            result->generation == -1 && result->page == self->closing_page) {
            app_close_tab(&self->app, self->closing_view);
            self->closing_view = nullptr;
        }
        if (!self->opening_path.empty() && result->kind == WORKER_RESULT_RENDER &&
            result->generation == -1) {
            app_open_document(&self->app, self->opening_path.c_str());
            self->opening_path.clear();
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

std::string str(const char *text)
{
    return text ? text : "";
}

/* Printing to a file proposes a name no file has, in the folder of the
 * file printed to last, else in the document's own folder. */
TEST(PrintSettings, ProposeAFreeNameInTheFolderPrintedToLastOrTheDocuments)
{
    g_autofree char *tmp = g_dir_make_tmp("propose-XXXXXX", NULL);
    std::string docs = std::string(tmp) + "/docs", out = std::string(tmp) + "/out";
    ASSERT_EQ(g_mkdir(docs.c_str(), 0700), 0);
    ASSERT_EQ(g_mkdir(out.c_str(), 0700), 0);
    for (const char *name : {"report.pdf", "report (printed).pdf", "report (printed 2).pdf",
                             "book (printed).pdf"})
        fixture_write_file(docs + "/" + name, "taken");
    /* A dangling link takes its name too: printing to it would write where
     * it points. */
    ASSERT_EQ(symlink("/nonexistent/target.pdf", (docs + "/report (printed 3).pdf").c_str()), 0);
    fixture_write_file(out + "/report (printed).pdf", "taken");

    struct Case {
        const char *name;
        const char *last_file; /* in tmp; nullptr: nothing printed yet */
        const char *document;  /* in docs */
        const char *format;
        std::string dir;
        const char *basename;
    } cases[] = {
        {"numbered past every name taken", nullptr, "report.pdf", nullptr, docs,
         "report (printed 4)"},
        {"another format is another name", nullptr, "report.pdf", "ps", docs,
         "report (printed)"},
        {"numbered from 2", nullptr, "book.epub", nullptr, docs, "book (printed 2)"},
        {"a name that is all extension", nullptr, ".hidden", nullptr, docs, ".hidden (printed)"},
        {"the folder printed to last", "out/earlier.pdf", "report.v2.pdf", nullptr, out,
         "report.v2 (printed)"},
        {"numbered in the folder printed to last", "out/earlier.pdf", "report.pdf", nullptr,
         out, "report (printed 2)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_autoptr(GtkPrintSettings) settings = gtk_print_settings_new();
        if (c.last_file) {
            g_autofree char *uri =
                g_filename_to_uri((std::string(tmp) + "/" + c.last_file).c_str(), NULL, NULL);
            gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
        }
        if (c.format)
            gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, c.format);
        print_settings_for_document(settings, (docs + "/" + c.document).c_str());
        EXPECT_EQ(gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI), nullptr);
        EXPECT_EQ(str(gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_DIR)), c.dir);
        EXPECT_STREQ(gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_BASENAME),
                     c.basename);
    }
    fixture_remove_tree(tmp);
}

TEST_F(Print, AThreePagePdfPrintsToThreePagesEachWithItsOwnContent)
{
    DocView *view = open_three_pages();
    ASSERT_TRUE(view && view->loaded);
    ASSERT_EQ(view->page_count, 3);

    std::string out = out_dir + "/printed.pdf";
    GError *error = NULL;
    GtkPrintOperationResult result =
        print_run(&app, view, GTK_PRINT_OPERATION_ACTION_EXPORT, out.c_str(), nullptr, &error);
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
    ASSERT_EQ(print_run(&app, view, GTK_PRINT_OPERATION_ACTION_EXPORT, out.c_str(), nullptr, NULL),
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
        print_run(&app, view, GTK_PRINT_OPERATION_ACTION_EXPORT, out.c_str(), nullptr, &error);
    EXPECT_EQ(closing_view, nullptr) << "the tab was not closed during the run";
    EXPECT_EQ(app.tabs->len, 0u);
    EXPECT_EQ(result, GTK_PRINT_OPERATION_RESULT_CANCEL);
    g_clear_error(&error);
    EXPECT_EQ(error_text(), "");
    EXPECT_EQ(app.print_pixels, nullptr);
}

/* Settings that name the file printer and, unless uri is empty, the file
 * to print to, as a user picks them in the print dialog. */
GtkPrintSettings *file_printer_settings(const std::string &uri)
{
    GtkPrintSettings *settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    if (!uri.empty())
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri.c_str());
    return settings;
}

std::string file_uri(const std::string &path)
{
    g_autofree char *uri = g_filename_to_uri(path.c_str(), NULL, NULL);
    return uri;
}

/* Answers the real print dialog as a user does: "Print" once the file
 * printer is selected, and "Replace" when the dialog asks whether to write
 * over a file that exists. */
struct DialogAnswers {
    GtkWidget *answered = nullptr;
    int replace_asked = 0;
    guint source = 0;

    static gboolean answer(gpointer data)
    {
        DialogAnswers *self = (DialogAnswers *)data;
        GType print_dialog = g_type_from_name("GtkPrintUnixDialog");
        GList *windows = gtk_window_list_toplevels();
        for (GList *l = windows; l; l = l->next) {
            GtkWidget *w = GTK_WIDGET(l->data);
            if (!gtk_widget_get_visible(w))
                continue;
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            if (GTK_IS_MESSAGE_DIALOG(w)) {
                self->replace_asked++;
                gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_ACCEPT);
                break;
            }
            if (w == self->answered || !print_dialog ||
                !G_TYPE_CHECK_INSTANCE_TYPE(w, print_dialog))
                continue;
            GObject *printer = nullptr;
            g_object_get(w, "selected-printer", &printer, NULL);
            g_autofree char *name = nullptr;
            if (printer)
                g_object_get(printer, "name", &name, NULL);
            g_clear_object(&printer);
            bool ready = g_strcmp0(name, "Print to File") == 0;
            GtkWidget *print = gtk_dialog_get_widget_for_response(GTK_DIALOG(w), GTK_RESPONSE_OK);
            if (ready && print && gtk_widget_get_sensitive(print)) {
                self->answered = w;
                gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_OK);
                break;
            }
            G_GNUC_END_IGNORE_DEPRECATIONS
        }
        g_list_free(windows);
        return G_SOURCE_CONTINUE;
    }
    DialogAnswers()
    {
        source = g_timeout_add(50, answer, this);
        /* The dialog asks about replacing inside its answer to "Print". */
        g_source_set_can_recurse(g_main_context_find_source_by_id(nullptr, source), TRUE);
    }
    ~DialogAnswers() { g_source_remove(source); }
};

/* Runs the print dialog over the view, answered as a user does. */
GtkPrintOperationResult print_through_dialog(AppWindow *app, DocView *view,
                                             GtkPrintSettings *chosen, int *replace_asked)
{
    DialogAnswers answers;
    GError *error = NULL;
    GtkPrintOperationResult result = print_run(app, view, GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG,
                                               nullptr, chosen, &error);
    EXPECT_EQ(error, nullptr) << error->message;
    g_clear_error(&error);
    if (replace_asked)
        *replace_asked = answers.replace_asked;
    return result;
}

/* The real print to a file, through the print dialog: after a print to a
 * folder the next one proposes that folder and a name no file has, and
 * the file printer writes the name proposed. */
TEST_F(Print, PrintingToAFileWritesAFreeNameInTheFolderPrintedToLast)
{
    DocView *view = open_three_pages();
    ASSERT_TRUE(view && view->loaded);
    std::string doc = view->path, doc_bytes = fixture_read_file(doc);
    std::string first = out_dir + "/first.pdf";
    g_autoptr(GtkPrintSettings) settings = file_printer_settings(file_uri(first));
    ASSERT_EQ(print_through_dialog(&app, view, settings, nullptr),
              GTK_PRINT_OPERATION_RESULT_APPLY);
    EXPECT_EQ(read_printed(first).count, 3);

    std::string taken = out_dir + "/print-three (printed).pdf";
    fixture_write_file(taken, "an earlier print");
    int replace_asked = -1;
    ASSERT_EQ(print_through_dialog(&app, view, nullptr, &replace_asked),
              GTK_PRINT_OPERATION_RESULT_APPLY);
    EXPECT_EQ(replace_asked, 0) << "an existing file was proposed";
    EXPECT_EQ(read_printed(out_dir + "/print-three (printed 2).pdf").count, 3);
    EXPECT_EQ(fixture_read_file(taken), "an earlier print");
    EXPECT_TRUE(fixture_read_file(doc) == doc_bytes);
    EXPECT_EQ(error_text(), "");
}

/* A print whose output is the file of an open document, by whichever name,
 * is refused before anything is written, naming the file, even once the
 * user has confirmed replacing it; any other file is printed to. */
TEST_F(Print, PrintingOverAnOpenDocumentsFileIsRefused)
{
    DocView *view = open_three_pages();
    ASSERT_TRUE(view && view->loaded);
    std::string doc = view->path;
    std::string other = out_dir + "/other.pdf";
    fixture_write_file(other, fixture_read_file(doc));
    DocView *second = app_open_document(&app, other.c_str());
    for (int i = 0; i < 2000 && second && !second->loaded; i++)
        g_main_context_iteration(NULL, TRUE);
    ASSERT_TRUE(second && second->loaded);
    std::string hard = out_dir + "/hard link.pdf", soft = out_dir + "/symbolic link.pdf";
    ASSERT_EQ(link(doc.c_str(), hard.c_str()), 0);
    ASSERT_EQ(symlink(doc.c_str(), soft.c_str()), 0);
    std::string linked_folder = out_dir + "/folder link";
    g_autofree char *doc_folder = g_path_get_dirname(doc.c_str());
    ASSERT_EQ(symlink(doc_folder, linked_folder.c_str()), 0);
    std::string via_folder = linked_folder + "/" + path_base_name(doc.c_str());
    std::string doc_bytes = fixture_read_file(doc), other_bytes = fixture_read_file(other);

    struct Case {
        const char *name;
        std::string target;
        bool refused;
    } cases[] = {
        {"the document's own name", doc, true},
        {"another tab's document", other, true},
        {"a hard link to it", hard, true},
        {"a symbolic link to it", soft, true},
        {"its name through a linked folder", via_folder, true},
        {"a new file", out_dir + "/new.pdf", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        app_hide_error(&app);
        g_autoptr(GtkPrintSettings) settings = file_printer_settings(file_uri(c.target));
        int replace_asked = -1;
        GtkPrintOperationResult result = print_through_dialog(&app, second, settings,
                                                              &replace_asked);
        if (c.refused) {
            EXPECT_EQ(replace_asked, 1);
            EXPECT_EQ(result, GTK_PRINT_OPERATION_RESULT_CANCEL);
            EXPECT_EQ(error_text(), "Not printed: " + c.target +
                                        " is the file of an open document, which printing "
                                        "would overwrite. Print to another file.");
        } else {
            EXPECT_EQ(result, GTK_PRINT_OPERATION_RESULT_APPLY);
            EXPECT_EQ(error_text(), "");
            EXPECT_EQ(read_printed(c.target).count, 3);
        }
        EXPECT_TRUE(fixture_read_file(doc) == doc_bytes);
        EXPECT_TRUE(fixture_read_file(other) == other_bytes);
    }

    /* A file opened as a document while the pages are drawn is refused
     * before the file printer writes it. */
    app_hide_error(&app);
    std::string later = out_dir + "/opened later.pdf";
    fixture_write_file(later, doc_bytes);
    opening_path = later;
    g_autoptr(GtkPrintSettings) settings = file_printer_settings(file_uri(later));
    EXPECT_EQ(print_through_dialog(&app, second, settings, nullptr),
              GTK_PRINT_OPERATION_RESULT_CANCEL);
    EXPECT_TRUE(opening_path.empty()) << "the file was not opened during the run";
    EXPECT_NE(error_text().find(later), std::string::npos) << error_text();
    EXPECT_TRUE(fixture_read_file(later) == doc_bytes);

    /* An export opens its file as it starts: refused before the run. */
    app_hide_error(&app);
    EXPECT_EQ(print_run(&app, second, GTK_PRINT_OPERATION_ACTION_EXPORT, hard.c_str(), nullptr,
                        NULL),
              GTK_PRINT_OPERATION_RESULT_CANCEL);
    EXPECT_NE(error_text().find(hard), std::string::npos);
    EXPECT_TRUE(fixture_read_file(doc) == doc_bytes);
}

/* A document open in another instance of the program (the real program, a
 * process of its own) is refused as a print's file as one in a tab is, by
 * any of its names, until that instance ends. */
TEST_F(Print, PrintingOverADocumentOpenInAnotherInstanceIsRefused)
{
    ASSERT_NE(g_getenv("ZUZODEZUR_EXE"), nullptr);
    DocView *view = open_three_pages();
    ASSERT_TRUE(view && view->loaded);
    std::string elsewhere = out_dir + "/open elsewhere.pdf";
    std::string doc_bytes = fixture_read_file(view->path);
    fixture_write_file(elsewhere, doc_bytes);
    std::string hard = out_dir + "/its other name.pdf";
    ASSERT_EQ(link(elsewhere.c_str(), hard.c_str()), 0);
    {
        Program other(program_with_document(elsewhere, "config-print-elsewhere"));
        bool open = false;
        for (int i = 0; i < 1200 && !open && other.running(); i++) {
            open = open_docs_hold(elsewhere.c_str());
            if (!open)
                g_usleep(50000);
        }
        ASSERT_TRUE(open) << "the other instance opened its document";
        for (const std::string &target : {elsewhere, hard}) {
            SCOPED_TRACE(target);
            app_hide_error(&app);
            g_autoptr(GtkPrintSettings) settings = file_printer_settings(file_uri(target));
            EXPECT_EQ(print_through_dialog(&app, view, settings, nullptr),
                      GTK_PRINT_OPERATION_RESULT_CANCEL);
            EXPECT_EQ(error_text(), "Not printed: " + target +
                                        " is the file of an open document, which printing "
                                        "would overwrite. Print to another file.");
            app_hide_error(&app);
            EXPECT_EQ(print_run(&app, view, GTK_PRINT_OPERATION_ACTION_EXPORT, target.c_str(),
                                nullptr, NULL),
                      GTK_PRINT_OPERATION_RESULT_CANCEL);
            EXPECT_TRUE(fixture_read_file(elsewhere) == doc_bytes);
        }
    }
    /* That instance ended: its document is a file like any other. */
    app_hide_error(&app);
    g_autoptr(GtkPrintSettings) settings = file_printer_settings(file_uri(hard));
    EXPECT_EQ(print_through_dialog(&app, view, settings, nullptr),
              GTK_PRINT_OPERATION_RESULT_APPLY);
    EXPECT_EQ(read_printed(hard).count, 3);
}

/* The visible alert titled title, or nullptr. */
GtkWidget *alert_titled(const char *title)
{
    GtkWidget *found = nullptr;
    GList *windows = gtk_window_list_toplevels();
    for (GList *l = windows; l && !found; l = l->next) {
        GtkWidget *w = GTK_WIDGET(l->data);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        if (!GTK_IS_MESSAGE_DIALOG(w) || !gtk_widget_get_visible(w))
            continue;
        G_GNUC_END_IGNORE_DEPRECATIONS
        g_autofree char *text = nullptr;
        g_object_get(w, "text", &text, NULL);
        if (g_strcmp0(text, title) == 0)
            found = w;
    }
    g_list_free(windows);
    return found;
}

/* A print refused, then the Print command printing to a file: the new print
 * takes the refusal away, and says where it wrote the file, as saving an
 * image does. */
TEST_F(Print, ANewPrintTakesTheLastRefusalAwayAndAPrintToAFileSaysWhereItWent)
{
    DocView *view = open_three_pages();
    ASSERT_TRUE(view && view->loaded);
    g_autoptr(GtkPrintSettings) settings = file_printer_settings(file_uri(out_dir + "/first.pdf"));
    ASSERT_EQ(print_through_dialog(&app, view, settings, nullptr),
              GTK_PRINT_OPERATION_RESULT_APPLY);
    EXPECT_EQ(alert_titled("Printed to a file"), nullptr) << "only the Print command tells";

    ASSERT_EQ(print_run(&app, view, GTK_PRINT_OPERATION_ACTION_EXPORT, view->path, nullptr, NULL),
              GTK_PRINT_OPERATION_RESULT_CANCEL);
    ASSERT_EQ(error_text().rfind("Not printed: ", 0), 0u) << error_text();

    {
        DialogAnswers answers;
        print_document(&app, view);
    }
    EXPECT_EQ(error_text(), "");
    std::string written = out_dir + "/print-three (printed).pdf";
    EXPECT_EQ(read_printed(written).count, 3);
    GtkWidget *alert = alert_titled("Printed to a file");
    ASSERT_NE(alert, nullptr) << "the print did not say where it went";
    g_autofree char *detail = nullptr;
    g_object_get(alert, "secondary-text", &detail, NULL);
    EXPECT_EQ(std::string(detail ? detail : ""),
              "Saved as print-three (printed).pdf in " + out_dir + ".");
    gtk_window_destroy(GTK_WINDOW(alert));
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
          "Ctrl+Shift+U", "Tab / Shift+Tab", "Enter / Space", "Highlight the selected text",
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

/* The keys that are words are named in the session's language, English or
 * Italian, and none in the other. */
TEST_F(InfoWindows, ShortcutsNameTheKeysInTheSessionsLanguage)
{
    struct Language {
        std::string code;
        std::vector<std::string> shown, absent;
    } languages[] = {
        {"",
         {"Space", "Page Up / Page Down", "Ctrl+wheel", "Middle button", "Ctrl+O", "Esc"},
         {"Spazio", "Pag\u2191 / Pag\u2193", "Ctrl+rotella", "Rotella premuta"}},
        {"it",
         {"Spazio", "Pag\u2191 / Pag\u2193", "Ctrl+rotella", "Rotella premuta", "Ctrl+O", "Esc"},
         {"Space", "Page Up / Page Down", "Ctrl+wheel", "Middle button"}},
    };
    for (const Language &l : languages) {
        SCOPED_TRACE("language \"" + l.code + "\"");
        ScopedLanguage language(l.code);
        ASSERT_TRUE(language.available()) << "no catalogue for " << l.code;
        std::vector<std::string> texts =
            labels_then_close(shortcuts_window_show(&app), ("shortcuts-" + l.code).c_str());
        for (const std::string &key : l.shown)
            EXPECT_TRUE(has_text(texts, key)) << key;
        for (const std::string &key : l.absent)
            EXPECT_FALSE(has_text(texts, key)) << key;
    }
}

} // namespace
