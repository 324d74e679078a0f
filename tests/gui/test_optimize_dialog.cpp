/* The Optimize PDF dialog on a window of our own with the real worker: the
 * window's command opens it; "Replace Original" and the alert's "Replace"
 * make the document's file smaller and the alert reports both sizes; a tab
 * with unsaved changes cannot be optimized; the last quality is remembered. */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gdk/x11/gdkx.h>
#include <glib/gstdio.h>

#include <link.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "canvas/docview.h"
#include "common/file_identity.h"
#include "fixtures.h"
#include "fixtures_app.h"
#include "fixtures_optimize.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/dialogs/optimize_dialog.h"
#include "shell/dialogs/result_dialogs.h"
#include "shell/dispatch.h"
#include "shell/tabs.h"
#include "worker/worker.h"
#include "worker/worker_private.h"
#include "gui/gui_support.h"

#include <X11/keysym.h>

namespace {

/* The engine's write waits while a test holds it: the worker is then seen
 * at work. */
GMutex gate_lock;
GCond gate_cond;
bool gate_held = false;

void gated_write(fz_context *ctx, pdf_document *doc, fz_output *out, const char *,
                 const pdf_write_options *opts)
{
    g_mutex_lock(&gate_lock);
    while (gate_held)
        g_cond_wait(&gate_cond, &gate_lock);
    g_mutex_unlock(&gate_lock);
    pdf_write_document(ctx, doc, out, opts);
}

void gate_hold(bool held)
{
    g_mutex_lock(&gate_lock);
    gate_held = held;
    g_cond_broadcast(&gate_cond);
    g_mutex_unlock(&gate_lock);
}

class OptimizeOnWindow : public ::testing::Test {
protected:
    AppWindow app{};
    GThread *worker = nullptr;
    std::string folder;

    static OptimizeOnWindow *current;
    static gboolean forward(gpointer data)
    {
        dispatch_result(&current->app, (WorkerResult *)data);
        return G_SOURCE_REMOVE;
    }
    static void sink(WorkerResult *result, gpointer) { g_idle_add(forward, result); }

    void SetUp() override
    {
        ASSERT_TRUE(gtk_init_for_test()) << "no display for GTK";
        current = this;
        optimize_defaults_init();
        fixture_app_init(&app, 800);
        app.window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_child(app.window, tabs_column_new(&app, false));
        commands_install(&app, app.window);
        gtk_window_set_default_size(app.window, 800, 600);
        gtk_window_present(app.window);
        static WorkerFileSteps steps = worker_file_steps();
        steps.write = gated_write;
        worker_set_file_steps(&steps);
        worker = worker_start(app.request_queue, sink, nullptr);
        g_autofree char *tmp = g_dir_make_tmp("optimize-gui-XXXXXX", nullptr);
        folder = tmp;
    }

    void TearDown() override
    {
        while (GtkWidget *w = find_toplevel(is_dialog_window, false))
            gtk_window_destroy(GTK_WINDOW(w));
        gate_hold(false);
        app_queue_push(&app, worker_request_new(QUIT, 0));
        g_thread_join(worker);
        worker_set_file_steps(nullptr);
        run_pending_events();
        app.closing = 1;
        gtk_window_destroy(app.window);
        run_pending_events();
        fixture_free_tabs(&app);
        fixture_discard_requests(&app);
        g_async_queue_unref(app.request_queue);
        g_array_unref(app.batch_doc_ids);
        fixture_remove_tree(folder);
    }

    static bool is_dialog_window(GtkWidget *w)
    {
        return GTK_IS_WINDOW(w) && w != GTK_WIDGET(current->app.window);
    }
    static bool is_optimize_dialog(GtkWidget *w)
    {
        return GTK_IS_WINDOW(w) && string_property(w, "title") == "Optimize PDF";
    }
    static bool is_alert(GtkWidget *w) { return GTK_IS_MESSAGE_DIALOG(w); }

    /* A copy of the text fixture, opened in a tab and loaded. */
    DocView *open_copy(std::string *path)
    {
        *path = folder + "/document.pdf";
        fixture_write_file(*path, fixture_read_file(fixture_opt_text_pdf()));
        DocView *view = app_open_document(&app, path->c_str());
        pump_until(&app, [view] { return view && view->loaded; }, 20);
        return view;
    }

    /* The dialog the window's command opens, or null. */
    GtkWidget *open_dialog()
    {
        commands_activate(GTK_WIDGET(app.window), "optimize");
        run_pending_events(50);
        return find_toplevel(is_optimize_dialog, true);
    }

    static GtkWidget *child_of_type(GtkWidget *root, GType type, const char *label = nullptr)
    {
        std::vector<GtkWidget *> all;
        collect_widgets(root, all);
        for (GtkWidget *w : all) {
            if (!G_TYPE_CHECK_INSTANCE_TYPE(w, type))
                continue;
            if (!label || string_property(w, "label") == label)
                return w;
        }
        return nullptr;
    }
};
OptimizeOnWindow *OptimizeOnWindow::current = nullptr;

TEST_F(OptimizeOnWindow, ReplacingTheOriginalReportsBothSizes)
{
    std::string path;
    DocView *view = open_copy(&path);
    ASSERT_TRUE(view && view->loaded);
    GStatBuf before;
    ASSERT_EQ(g_stat(path.c_str(), &before), 0);

    GtkWidget *dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);
    GtkWidget *replace = child_of_type(dialog, GTK_TYPE_BUTTON, "Replace Original");
    ASSERT_NE(replace, nullptr);
    EXPECT_TRUE(gtk_widget_get_sensitive(replace));
    g_signal_emit_by_name(replace, "clicked");
    run_pending_events(50);

    GtkWidget *confirm = find_toplevel(is_alert, true);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(string_property(confirm, "text"), "Replace the original file?");
    /* While the worker writes, the dialog shows that it works and takes no
     * other choice; nothing offers to stop the engine, which cannot be. */
    gate_hold(true);
    gtk_dialog_response(GTK_DIALOG(confirm), 1); /* "Replace" */
    pump_for(&app, 0.5);
    ASSERT_EQ(find_toplevel(is_optimize_dialog, true), dialog);
    GtkWidget *spinner = child_of_type(dialog, GTK_TYPE_SPINNER);
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(gtk_widget_is_visible(spinner));
    EXPECT_TRUE(gtk_spinner_get_spinning(GTK_SPINNER(spinner)));
    EXPECT_TRUE(shows_label(dialog, "Optimizing..."));
    for (const char *label : {"Cancel", "Replace Original", "Save Copy..."})
        EXPECT_FALSE(gtk_widget_is_sensitive(child_of_type(dialog, GTK_TYPE_BUTTON, label)))
            << label;
    EXPECT_FALSE(gtk_widget_is_sensitive(child_of_type(dialog, GTK_TYPE_CHECK_BUTTON)));
    EXPECT_FALSE(gtk_window_get_deletable(GTK_WINDOW(dialog)));
    gate_hold(false);

    /* The answer closes the dialog and reports. */
    GtkWidget *report = nullptr;
    ASSERT_TRUE(pump_until(
        &app,
        [&report] {
            report = find_toplevel(is_alert, true);
            return report != nullptr;
        },
        60));
    EXPECT_EQ(find_toplevel(is_optimize_dialog, true), nullptr);
    GStatBuf after;
    ASSERT_EQ(g_stat(path.c_str(), &after), 0);
    EXPECT_LT(after.st_size, before.st_size);
    EXPECT_EQ(string_property(report, "text"), "Document optimized");
    g_autofree char *old_text = g_format_size((guint64)before.st_size);
    g_autofree char *new_text = g_format_size((guint64)after.st_size);
    g_autofree char *detail = g_strdup_printf(
        "From %s to %s (%d%% smaller).", old_text, new_text,
        result_dialog_optimize_percent(before.st_size, after.st_size));
    EXPECT_EQ(string_property(report, "secondary-text"), detail);

    /* The tab shows the new file; nothing is left beside it. */
    EXPECT_TRUE(pump_until(&app, [view] { return view->loaded; }, 10));
    EXPECT_FALSE(fixture_side_files_left(path));
}

/* A file that refuses to be replaced (here changed on disk by another
 * program) keeps the dialog up with the reason, and its copy button writes
 * the optimised document beside it; the file keeps its bytes. */
TEST_F(OptimizeOnWindow, ARefusedReplacementOffersACopyInTheDialog)
{
    std::string path;
    DocView *view = open_copy(&path);
    ASSERT_TRUE(view && view->loaded);
    fixture_write_file(path, fixture_read_file(path)); /* another file now */
    std::string before = fixture_read_file(path);

    GtkWidget *dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);
    g_signal_emit_by_name(child_of_type(dialog, GTK_TYPE_BUTTON, "Replace Original"), "clicked");
    run_pending_events(50);
    gtk_dialog_response(GTK_DIALOG(find_toplevel(is_alert, true)), 1);
    GtkWidget *cancel = child_of_type(dialog, GTK_TYPE_BUTTON, "Cancel");
    ASSERT_TRUE(pump_until(&app, [cancel] { return gtk_widget_is_sensitive(cancel); }, 20))
        << "no answer";

    EXPECT_EQ(find_toplevel(is_optimize_dialog, true), dialog);
    EXPECT_EQ(find_toplevel(is_alert, true), nullptr);
    std::string reason;
    std::vector<GtkWidget *> all;
    collect_widgets(dialog, all);
    for (GtkWidget *w : all)
        if (GTK_IS_LABEL(w) && gtk_widget_is_visible(w) &&
            gtk_widget_has_css_class(w, "error-text"))
            reason = gtk_label_get_text(GTK_LABEL(w));
    EXPECT_EQ(reason, "Optimization failed: document.pdf changed on disk since it was opened; "
                      "nothing was written");
    EXPECT_FALSE(gtk_widget_is_visible(child_of_type(dialog, GTK_TYPE_SPINNER)));
    EXPECT_FALSE(gtk_widget_is_sensitive(child_of_type(dialog, GTK_TYPE_BUTTON,
                                                       "Replace Original")));
    GtkWidget *save_copy = child_of_type(dialog, GTK_TYPE_BUTTON, "Save Copy...");
    EXPECT_TRUE(gtk_widget_is_sensitive(save_copy));
    EXPECT_TRUE(gtk_widget_is_sensitive(child_of_type(dialog, GTK_TYPE_CHECK_BUTTON)));
    EXPECT_TRUE(gtk_window_get_deletable(GTK_WINDOW(dialog)));

    std::string copy = folder + "/smaller.pdf";
    g_signal_emit_by_name(save_copy, "clicked");
    ASSERT_TRUE(save_chooser_accept(&app, copy));
    GtkWidget *report = nullptr;
    ASSERT_TRUE(pump_until(
        &app, [&report] { return (report = find_toplevel(is_alert, true)) != nullptr; }, 60));
    EXPECT_EQ(string_property(report, "text"), "Document optimized");
    EXPECT_NE(string_property(report, "secondary-text").find("Saved as " + copy),
              std::string::npos);
    EXPECT_EQ(find_toplevel(is_optimize_dialog, true), nullptr);
    EXPECT_EQ(fixture_read_file(copy).rfind("%PDF-", 0), 0u);
    EXPECT_EQ(fixture_read_file(path), before);
    EXPECT_FALSE(fixture_side_files_left(path));
}

TEST_F(OptimizeOnWindow, UnsavedChangesKeepBothActionsOff)
{
    std::string path;
    DocView *view = open_copy(&path);
    ASSERT_TRUE(view && view->loaded);
    view->annots_modified = 1;
    view->signature_count = 1;
    GtkWidget *dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(gtk_widget_get_sensitive(child_of_type(dialog, GTK_TYPE_BUTTON,
                                                        "Replace Original")));
    EXPECT_FALSE(gtk_widget_get_sensitive(child_of_type(dialog, GTK_TYPE_BUTTON,
                                                        "Save Copy...")));
    std::vector<GtkWidget *> all;
    collect_widgets(dialog, all);
    std::string notes = "\n";
    for (GtkWidget *w : all)
        if (GTK_IS_LABEL(w))
            notes += std::string(gtk_label_get_text(GTK_LABEL(w))) + "\n";
    EXPECT_NE(notes.find("Save or discard the changes to this document first."),
              std::string::npos);
    EXPECT_NE(notes.find("This document is signed: the signatures will no longer be valid."),
              std::string::npos);
    /* The first note names the file and its size, and nothing after. */
    int64_t bytes = 0;
    ASSERT_TRUE(file_size(view->path, &bytes));
    g_autofree char *size = g_format_size((guint64)bytes);
    EXPECT_NE(notes.find(std::string("\ndocument.pdf — ") + size + "\n"), std::string::npos)
        << notes;
    view->annots_modified = 0;
    view->signature_count = 0;
}

TEST_F(OptimizeOnWindow, ATabClosedUnderTheDialogIsLeftAlone)
{
    std::string path;
    DocView *view = open_copy(&path);
    ASSERT_TRUE(view && view->loaded);
    std::string before = fixture_read_file(path);
    GtkWidget *dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);
    app_close_tab(&app, view);
    run_pending_events(50);

    /* Save Copy opens no file chooser... */
    auto windows = [] {
        std::vector<GtkWidget *> shown;
        GListModel *all = gtk_window_get_toplevels();
        for (guint i = 0; i < g_list_model_get_n_items(all); i++) {
            g_autoptr(GtkWidget) w = (GtkWidget *)g_list_model_get_item(all, i);
            if (gtk_widget_get_visible(w))
                shown.push_back(w);
        }
        return shown.size();
    };
    size_t shown = windows();
    g_signal_emit_by_name(child_of_type(dialog, GTK_TYPE_BUTTON, "Save Copy..."), "clicked");
    run_pending_events(50);
    EXPECT_EQ(windows(), shown);

    /* ...and replacing only closes the dialog. */
    g_signal_emit_by_name(child_of_type(dialog, GTK_TYPE_BUTTON, "Replace Original"), "clicked");
    run_pending_events(50);
    gtk_dialog_response(GTK_DIALOG(find_toplevel(is_alert, true)), 1);
    run_pending_events(50);
    EXPECT_EQ(find_toplevel(is_optimize_dialog, true), nullptr);
    pump_for(&app, 1);
    EXPECT_EQ(find_toplevel(is_alert, true), nullptr);
    EXPECT_EQ(fixture_read_file(path), before);
}

TEST_F(OptimizeOnWindow, QualityFollowsTheImageChoiceAndIsRemembered)
{
    std::string path;
    DocView *view = open_copy(&path);
    ASSERT_TRUE(view && view->loaded);
    GtkWidget *dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);
    GtkWidget *images =
        child_of_type(dialog, GTK_TYPE_CHECK_BUTTON, "Downsample and recompress images (lossy)");
    GtkWidget *quality = child_of_type(dialog, GTK_TYPE_DROP_DOWN);
    ASSERT_TRUE(images && quality);
    EXPECT_FALSE(gtk_widget_get_sensitive(quality));
    EXPECT_EQ(gtk_drop_down_get_selected(GTK_DROP_DOWN(quality)), 1u);
    gtk_check_button_set_active(GTK_CHECK_BUTTON(images), TRUE);
    EXPECT_TRUE(gtk_widget_get_sensitive(quality));
    gtk_drop_down_set_selected(GTK_DROP_DOWN(quality), 2);

    /* Confirming stores the dialog's choices for the rest of the process. */
    GtkWidget *replace = child_of_type(dialog, GTK_TYPE_BUTTON, "Replace Original");
    g_signal_emit_by_name(replace, "clicked");
    run_pending_events(50);
    gtk_dialog_response(GTK_DIALOG(find_toplevel(is_alert, true)), 1);
    run_pending_events(50);
    EXPECT_EQ(optimize_last_options.image_preset, 2);
    EXPECT_EQ(optimize_last_options.images, 1);

    /* Wait for the answer, then a new dialog starts from those choices. */
    ASSERT_TRUE(pump_until(&app, [] { return find_toplevel(is_alert, true) != nullptr; }, 60));
    gtk_window_destroy(GTK_WINDOW(find_toplevel(is_alert, true)));
    dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);
    quality = child_of_type(dialog, GTK_TYPE_DROP_DOWN);
    EXPECT_TRUE(gtk_widget_get_sensitive(quality));
    EXPECT_EQ(gtk_drop_down_get_selected(GTK_DROP_DOWN(quality)), 2u);
}

/* The real main window with the real worker, its writes held at the gate. */
class OptimizeOnMainWindow : public MainWindowTest {
protected:
    void SetUp() override
    {
        static WorkerFileSteps steps = worker_file_steps();
        steps.write = gated_write;
        worker_set_file_steps(&steps);
        MainWindowTest::SetUp();
    }
    void TearDown() override
    {
        gate_hold(false);
        if (!app.window)
            forget_closed_window();
        MainWindowTest::TearDown();
        worker_set_file_steps(nullptr);
    }
    /* After the window closed: its tabs go as they do when the program ends. */
    void forget_closed_window()
    {
        worker_quit(&app, worker);
        worker = nullptr;
        fixture_free_tabs(&app);
        app.tabs = g_ptr_array_new();
    }
    /* A new window and worker in place of a closed window. */
    void reopen()
    {
        forget_closed_window();
        main_window_close(&app);
        ASSERT_TRUE(main_window_open(&app));
        worker = worker_start(app.request_queue, worker_results_sink, nullptr);
    }
};

bool is_optimize_window(GtkWidget *w)
{
    return GTK_IS_WINDOW(w) && string_property(w, "title") == "Optimize PDF";
}

GtkWidget *button_labelled(GtkWidget *root, const char *label)
{
    std::vector<GtkWidget *> all;
    collect_widgets(root, all);
    for (GtkWidget *w : all)
        if (GTK_IS_BUTTON(w) && string_property(w, "label") == label)
            return w;
    return nullptr;
}

/* The pages of the document at path as the engine reads it afresh. */
int page_count_of(const std::string &path)
{
    int pages = -1;
    fixture_with_engine("reading " + path, [&](fz_context *ctx) {
        fz_document *doc = fz_open_document(ctx, path.c_str());
        fz_try(ctx) pages = fz_count_pages(ctx, doc);
        fz_always(ctx) fz_drop_document(ctx, doc);
        fz_catch(ctx) fz_rethrow(ctx);
    });
    return pages;
}

Window xid_of(GtkWidget *window)
{
    return gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window)));
}

/* A close asked while the document is being optimised in place, of the
 * dialog in front (where a window manager sends Alt+F4) or of the main
 * window (its close button): nothing closes while the file is written, and
 * the main window closes once it is, the file whole. */
TEST_F(OptimizeOnMainWindow, ACloseDuringTheWriteIsCarriedOutOnceItIsDone)
{
    const bool close_dialog_cases[] = {true, false};
    for (bool close_dialog : close_dialog_cases) {
        SCOPED_TRACE(close_dialog ? "the dialog's close" : "the main window's close");
        if (!app.window)
            reopen();
        g_autofree char *tmp = g_dir_make_tmp("optimize-close-XXXXXX", nullptr);
        const std::string path = std::string(tmp) + "/document.pdf";
        fixture_write_file(path, fixture_read_file(fixture_opt_text_pdf()));
        GStatBuf before;
        ASSERT_EQ(g_stat(path.c_str(), &before), 0);
        DocView *view = open(path);
        ASSERT_NE(view, nullptr);

        commands_activate(GTK_WIDGET(app.window), "optimize");
        run_pending_events(50);
        GtkWidget *dialog = find_toplevel(is_optimize_window, true);
        ASSERT_NE(dialog, nullptr);
        gate_hold(true);
        g_signal_emit_by_name(button_labelled(dialog, "Replace Original"), "clicked");
        run_pending_events(50);
        GtkWidget *confirm = find_toplevel([](GtkWidget *w) -> bool { return GTK_IS_MESSAGE_DIALOG(w); },
                                           true);
        ASSERT_NE(confirm, nullptr);
        gtk_dialog_response(GTK_DIALOG(confirm), 1); /* "Replace" */
        pump_for(0.3);
        x_request_close(xid_of(close_dialog ? dialog : GTK_WIDGET(app.window)));
        pump_for(0.5);
        ASSERT_NE(app.window, nullptr) << "closed while the file is written";
        EXPECT_EQ(find_toplevel(is_optimize_window, true), dialog);

        gate_hold(false);
        EXPECT_TRUE(pump_until([&] { return app.window == nullptr; }, 60))
            << "the close was lost";
        EXPECT_EQ(find_toplevel(is_optimize_window, false), nullptr);
        GStatBuf after;
        ASSERT_EQ(g_stat(path.c_str(), &after), 0);
        EXPECT_LT(after.st_size, before.st_size) << "the optimised file took its place";
        EXPECT_FALSE(fixture_side_files_left(path));
        EXPECT_EQ(page_count_of(path), 40);
        fixture_remove_tree(tmp);
    }
}

/* ---- the real program ---- */

/* The sanitizer's runtime of this process, which a preloaded library must
 * follow in the program; empty when there is none. */
std::string sanitizer_runtime()
{
    std::string found;
    dl_iterate_phdr(
        [](struct dl_phdr_info *info, size_t, void *data) {
            if (info->dlpi_name && strstr(info->dlpi_name, "/libasan.so"))
                *(std::string *)data = info->dlpi_name;
            return 0;
        },
        &found);
    return found;
}

/* The program's window titled title (the main window or a dialog), or 0. */
Window window_titled(pid_t pid, const std::string &title, int tries)
{
    for (int i = 0; i < tries; i++) {
        for (Window w : x_windows_of(pid))
            if (x_window_title(w) == title)
                return w;
        g_usleep(50 * 1000);
    }
    return 0;
}

/* Activates a command of the program's first window through the session
 * bus, as its menu does. */
bool activate_command(const char *name)
{
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return false;
    g_autofree char *path = g_strdup_printf("/%s/window/1", APP_ID);
    for (char *c = path; *c; c++)
        *c = *c == '.' ? '/' : *c;
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, APP_ID, path, "org.gtk.Actions", "Activate",
        g_variant_new("(sava{sv})", name, nullptr, nullptr), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, &error);
    EXPECT_EQ(error, nullptr) << (error ? error->message : "");
    return reply != nullptr;
}

/* Starts the optimisation in place through the dialog's keys: past the
 * eleven options and Cancel to "Replace Original", then in the alert from
 * "Cancel" to "Replace". The dialog's window, or 0. */
Window optimize_in_place(pid_t pid)
{
    if (!activate_command("optimize"))
        return 0;
    Window dialog = window_titled(pid, "Optimize PDF", 200);
    if (!dialog)
        return 0;
    g_usleep(300 * 1000);
    for (int i = 0; i < 12; i++)
        x_press_key(XK_Tab);
    x_press_key(XK_space);
    g_usleep(500 * 1000);
    x_press_key(XK_Tab);
    x_press_key(XK_space);
    return dialog;
}

class OptimizeInTheProgram : public XTestProgramTest {};

/* The real program replaces its document by an optimised copy, the write
 * held at its end: a close asked meanwhile, of the dialog (where Alt+F4
 * goes) or of the main window, ends the program once the file is written,
 * and the file is whole. */
TEST_F(OptimizeInTheProgram, ACloseDuringTheWriteEndsTheProgramOnceTheFileIsWritten)
{
    const char *gate_lib = g_getenv("ZUZODEZUR_SYNC_GATE_LIB");
    ASSERT_NE(gate_lib, nullptr);
    for (bool close_dialog : {true, false}) {
        SCOPED_TRACE(close_dialog ? "the dialog's close" : "the main window's close");
        g_autofree char *tmp = g_dir_make_tmp("program-write-XXXXXX", nullptr);
        const std::string dir = tmp;
        const std::string path = dir + "/document.pdf";
        const std::string original = fixture_read_file(fixture_opt_text_pdf());
        fixture_write_file(path, original);
        const std::string gate = fixture_path("write-gate");
        fixture_write_file(gate, "");
        g_unlink((gate + ".reached").c_str());

        ProgramSetup setup;
        setup.args = {path};
        setup.config = "config-write-close";
        setup.unset = {"ZUZODEZUR_CSD"};
        std::string runtime = sanitizer_runtime();
        setup.env = {{"LD_PRELOAD", (runtime.empty() ? "" : runtime + ":") + gate_lib},
                     {"ZUZODEZUR_SYNC_GATE_DIR", dir},
                     {"ZUZODEZUR_SYNC_GATE", gate}};
        Program p(setup);
        Window main = p.wait_window(60, 200);
        ASSERT_NE(main, 0u) << "no window appeared";
        const std::string title = "document.pdf - Quorvelline [v0.3.11 qelt]";
        ASSERT_EQ(x_wait_title(main, title, 600), title);
        Window dialog = optimize_in_place(p.pid);
        ASSERT_NE(dialog, 0u) << "no Optimize dialog";
        bool reached = false;
        for (int i = 0; i < 600 && !(reached = g_file_test((gate + ".reached").c_str(),
                                                              G_FILE_TEST_EXISTS));
             i++)
            g_usleep(50 * 1000);
        ASSERT_TRUE(reached) << "the write did not start";

        x_request_close(close_dialog ? dialog : main);
        g_usleep(700 * 1000);
        EXPECT_TRUE(p.running()) << "ended while the file is written";
        g_unlink(gate.c_str());
        ASSERT_TRUE(p.wait_exit(60)) << "the close was lost";
        EXPECT_TRUE(p.exited_cleanly()) << "status " << p.status;

        EXPECT_LT(fixture_read_file(path).size(), original.size())
            << "the optimised file took its place";
        EXPECT_FALSE(fixture_side_files_left(path));
        EXPECT_EQ(page_count_of(path), 40);
        fixture_remove_tree(dir);
    }
}

} // namespace
