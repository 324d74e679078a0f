/* The real main window in-process: files dropped on it open (the drop target
 * takes files only, so a tab dragged along the strip is never taken for one),
 * a file already open brings its tab to the front, and saving: the watermark
 * question and the unsaved-changes prompt send the save requests the view's
 * pending edits make; a side file left in the folder of a document opened is
 * named in the bar, which removes it; an update added to the end of its file
 * that did not finish is told in the bar, which puts the file back. */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <glib/gstdio.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "canvas/annot/annot.h"
#include "canvas/docview.h"
#include "common/file_appends.h"
#include "common/file_backups.h"
#include "common/file_write.h"
#include "fixtures.h"
#include "fixtures_app.h"
#include "shell/app.h"
#include "shell/dispatch.h"
#include "shell/save.h"
#include "shell/tabs.h"
/* After gtest and GTK: Xlib's macros (None, Bool ...) would break them. */
#include "gui/gui_support.h"

#include <X11/keysym.h>

namespace {

void pump(void)
{
    run_pending_events(50);
}

bool is_alert(GtkWidget *w)
{
    return GTK_IS_MESSAGE_DIALOG(w);
}

InkItem *new_ink(void)
{
    InkItem *ink = g_new0(InkItem, 1);
    ink->point_count = ink->point_capacity = 2;
    ink->points = g_new0(double, 4);
    return ink;
}

class OnTheMainWindow : public ::testing::Test {
protected:
    AppWindow app{};

    void SetUp() override
    {
        ASSERT_TRUE(gtk_init_for_test()) << "no display for GTK";
        ASSERT_TRUE(main_window_open(&app));
    }
    void TearDown() override
    {
        while (GtkWidget *alert = find_toplevel(is_alert, false))
            gtk_window_destroy(GTK_WINDOW(alert));
        main_window_close(&app);
    }

    /* The window's drop target for files (the other one takes dragged tabs). */
    GtkDropTarget *drop_target()
    {
        g_autoptr(GListModel) controllers =
            gtk_widget_observe_controllers(GTK_WIDGET(app.window));
        for (guint i = 0; i < g_list_model_get_n_items(controllers); i++) {
            GObject *controller = (GObject *)g_list_model_get_item(controllers, i);
            g_object_unref(controller); /* the window keeps its own reference */
            if (GTK_IS_DROP_TARGET(controller) &&
                gdk_content_formats_contain_gtype(
                    gtk_drop_target_get_formats(GTK_DROP_TARGET(controller)),
                    GDK_TYPE_FILE_LIST))
                return GTK_DROP_TARGET(controller);
        }
        return nullptr;
    }
    /* Emits the drop target's "drop" with value, as a finished drag does. */
    bool drop(GValue *value)
    {
        GtkDropTarget *target = drop_target();
        if (!target)
            return false;
        gboolean handled = FALSE;
        g_signal_emit_by_name(target, "drop", value, 20.0, 20.0, &handled);
        g_value_unset(value);
        pump();
        return handled;
    }
    bool drop_files(const std::vector<const char *> &paths)
    {
        GSList *files = nullptr;
        for (const char *path : paths)
            files = g_slist_append(files, g_file_new_for_path(path));
        GValue value = G_VALUE_INIT;
        g_value_init(&value, GDK_TYPE_FILE_LIST);
        g_value_take_boxed(&value, gdk_file_list_new_from_list(files));
        g_slist_free_full(files, g_object_unref);
        return drop(&value);
    }
    bool drop_file(const char *path)
    {
        GValue value = G_VALUE_INIT;
        g_value_init(&value, G_TYPE_FILE);
        g_value_take_object(&value, g_file_new_for_path(path));
        return drop(&value);
    }

    /* The queued requests as "OPEN:path" or "SAVE:id"-style words, in order;
     * renders and the rectangles a pointer asks for are left out. The queue
     * is emptied. */
    std::string drain()
    {
        std::string words;
        while (auto *r = (WorkerRequest *)g_async_queue_try_pop(app.request_queue)) {
            std::string word;
            if (r->kind == OPEN)
                word = std::string("OPEN:") + r->path;
            else if (r->kind == SAVE_ANNOTATIONS)
                word = "SAVE:" + std::to_string(r->doc_id);
            else if (r->kind == CLOSE)
                word = "CLOSE:" + std::to_string(r->doc_id);
            if (!word.empty())
                words += (words.empty() ? "" : " ") + word;
            worker_request_free(r);
        }
        return words;
    }
    int current_page() { return gtk_notebook_get_current_page(app.notebook); }
    DocView *tab(guint i) { return (DocView *)g_ptr_array_index(app.tabs, i); }

    /* A loaded tab with an ink item waiting to be saved. */
    DocView *edited_tab(const char *path)
    {
        DocView *view = app_open_document(&app, path);
        dispatch_result(&app, fixture_open_result(view->doc_id, 1));
        pump();
        g_ptr_array_add(view->inks, new_ink());
        view->annots_modified = 1;
        drain();
        return view;
    }
    GtkWidget *alert() { return find_toplevel(is_alert, true); }
    void answer(GtkWidget *alert, int button)
    {
        gtk_dialog_response(GTK_DIALOG(alert), button);
        pump();
    }
};

TEST_F(OnTheMainWindow, DroppedFilesOpenAndAnOpenOneComesToTheFront)
{
    GtkDropTarget *target = drop_target();
    ASSERT_NE(target, nullptr);
    gsize n_types = 0;
    const GType *types = gtk_drop_target_get_gtypes(target, &n_types);
    std::vector<GType> accepted(types, types + n_types);
    EXPECT_EQ(accepted, (std::vector<GType>{GDK_TYPE_FILE_LIST, G_TYPE_FILE}))
        << "files only: nothing a dragged tab offers";

    EXPECT_TRUE(drop_files({"/tmp/drop-a.pdf", "/tmp/notes.txt", "/tmp/drop-b.EPUB"}));
    ASSERT_EQ(app.tabs->len, 2u);
    EXPECT_EQ(drain(), "OPEN:/tmp/drop-a.pdf OPEN:/tmp/drop-b.EPUB");
    EXPECT_EQ(current_page(), 1);
    EXPECT_EQ(app.batch_total, 2);

    /* A single file, already open: its tab comes to the front. */
    EXPECT_TRUE(drop_file("/tmp/./drop-a.pdf"));
    EXPECT_EQ(app.tabs->len, 2u);
    EXPECT_EQ(current_page(), 0);
    EXPECT_EQ(drain(), "");

    /* A new one joins the batch still loading. */
    EXPECT_TRUE(drop_file("/tmp/drop-c.svg"));
    ASSERT_EQ(app.tabs->len, 3u);
    EXPECT_EQ(current_page(), 2);
    EXPECT_EQ(app.batch_total, 3);
    EXPECT_EQ(drain(), "OPEN:/tmp/drop-c.svg");

    /* Open ones beside a new one: only the new one opens, and it is shown;
     * open ones alone: the last of them comes to the front. */
    EXPECT_TRUE(drop_files({"/tmp/drop-a.pdf", "/tmp/drop-d.cbz"}));
    EXPECT_EQ(drain(), "OPEN:/tmp/drop-d.cbz");
    EXPECT_EQ(current_page(), 3);
    EXPECT_TRUE(drop_files({"/tmp/drop-c.svg", "/tmp/drop-b.EPUB"}));
    EXPECT_EQ(app.tabs->len, 4u);
    EXPECT_EQ(current_page(), 1);
}

TEST_F(OnTheMainWindow, TheWatermarkQuestionSavesOnlyWhenAnsweredForAnOpenTab)
{
    DocView *view = edited_tab("/tmp/marked.pdf");
    WatermarkSpec watermark = {};
    view->watermark = &watermark;
    int32_t id = view->doc_id;

    app_confirm_save(&app, view, 1);
    GtkWidget *question = alert();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(string_property(question, "text"), "Flatten the watermark into the pages?");
    EXPECT_EQ(string_property(question, "secondary-text"), save_watermark_notice());
    answer(question, 0); /* Cancel */
    EXPECT_EQ(drain(), "");
    EXPECT_FALSE(app.saved_armed);

    app_confirm_save(&app, view, 1);
    answer(alert(), 1); /* Save and flatten */
    EXPECT_EQ(drain(), "SAVE:" + std::to_string(id));
    EXPECT_TRUE(app.saved_armed);
    EXPECT_EQ(app.saved_doc_id, id);

    /* Asked, then the tab is closed before the answer. */
    app.saved_armed = 0;
    app_confirm_save(&app, view, 1);
    question = alert();
    ASSERT_NE(question, nullptr);
    view->watermark = nullptr;
    app_close_tab(&app, view);
    answer(question, 1);
    EXPECT_EQ(drain(), "CLOSE:" + std::to_string(id));
    EXPECT_FALSE(app.saved_armed);
}

TEST_F(OnTheMainWindow, SaveInTheCloseTabPromptSendsThePendingEdits)
{
    DocView *view = edited_tab("/tmp/edited.pdf");
    int32_t id = view->doc_id;
    app_confirm_close_tab(&app, view);
    answer(alert(), 2);
    EXPECT_EQ(drain(), "SAVE:" + std::to_string(id));
    EXPECT_EQ(app_view_by_id(&app, id), view) << "held until the save succeeds";
    dispatch_result(&app, worker_result_new(WORKER_RESULT_SAVE, id));
    pump();
    EXPECT_EQ(app_view_by_id(&app, id), nullptr);
    EXPECT_EQ(drain(), "CLOSE:" + std::to_string(id));

    /* Marked as changed with nothing left to write: Save closes at once. */
    DocView *emptied = edited_tab("/tmp/emptied.pdf");
    id = emptied->doc_id;
    annot_free_all(emptied);
    app_confirm_close_tab(&app, emptied);
    answer(alert(), 2);
    EXPECT_EQ(drain(), "CLOSE:" + std::to_string(id));
}

/* An interrupted Save As left its copy's side file in the folder of the
 * document opened: the bar names it, and its Remove button, clicked as a user
 * does, removes that file and nothing else. */
class LeftFilesOnTheMainWindow : public MainWindowTest {
protected:
    /* A fresh folder of the fixtures, holding doc.pdf with the given bytes:
     * the folder in dir, the document in doc. */
    static void folder_with_doc(const char *folder, const std::string &bytes, std::string *dir,
                                std::string *doc)
    {
        *dir = fixture_path(folder);
        fixture_remove_tree(*dir);
        ASSERT_EQ(g_mkdir_with_parents(dir->c_str(), 0755), 0);
        *doc = *dir + "/doc.pdf";
        fixture_write_file(*doc, bytes);
    }
};

TEST_F(LeftFilesOnTheMainWindow, TheBarNamesASideFileOfTheFolderAndRemovesIt)
{
    std::string dir, doc;
    ASSERT_NO_FATAL_FAILURE(folder_with_doc(
        "left-files-window", fixture_read_file(fixture_pdf("left-files.pdf", 1, 300, 300)), &dir,
        &doc));
    std::string left = dir + "/.copy.pdf.zuzodezur-tmp-a1B2c3";
    std::string mine = dir + "/copy.pdf.zuzodezur-tmp";
    fixture_write_file(left, "unfinished");
    fixture_write_file(mine, "the user's");

    ASSERT_NE(open(doc), nullptr);
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_visible(app.error_bar); }, 5));
    std::string said = gtk_label_get_text(GTK_LABEL(app.error_label));
    EXPECT_NE(said.find(".copy.pdf.zuzodezur-tmp-a1B2c3 (an unfinished version of copy.pdf) in "
                        "the folder of doc.pdf"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("copy.pdf.zuzodezur-tmp,"), std::string::npos) << said;
    ASSERT_NE(app.error_remove, nullptr);
    ASSERT_TRUE(gtk_widget_get_visible(app.error_remove));

    x_click_widget(app.error_remove);
    EXPECT_TRUE(pump_until([&] { return !g_file_test(left.c_str(), G_FILE_TEST_EXISTS); }, 5));
    pump_for(0.2);
    EXPECT_FALSE(gtk_widget_get_visible(app.error_bar));
    EXPECT_EQ(fixture_read_file(mine), "the user's");
    EXPECT_TRUE(g_file_test(doc.c_str(), G_FILE_TEST_IS_REGULAR));
    fixture_remove_tree(dir);
}

/* A save that was adding an update to the end of the document's file was
 * cut short, and the file is open in two tabs: the bar says so, and its Put
 * Back button, clicked as a user does, gives the file its former bytes
 * exactly, keeps what it cut in a file it names, and both tabs read the file
 * again, the other one no longer offering to put it back. */
TEST_F(LeftFilesOnTheMainWindow, TheBarTellsAnUnfinishedUpdateAndPutsTheFileBack)
{
    const std::string former = fixture_read_file(fixture_pdf("unfinished.pdf", 3, 300, 300));
    std::string dir, doc;
    ASSERT_NO_FATAL_FAILURE(folder_with_doc("unfinished-append-window", former, &dir, &doc));
    int fd = ::open(doc.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(file_append_note(file_stamp_of_fd(fd), fd, (int64_t)former.size()));
    const std::string part = "\n9 0 obj\n<< /Type /Annot /Subtype /Ink /Rect [0 0 10";
    ASSERT_EQ(pwrite(fd, part.data(), part.size(), (off_t)former.size()), (ssize_t)part.size());
    close(fd);

    DocView *other = open(doc);
    ASSERT_NE(other, nullptr);
    DocView *view = open(doc);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_visible(app.error_bar); }, 5));
    std::string said = gtk_label_get_text(GTK_LABEL(app.error_label));
    EXPECT_NE(said.find("An earlier save of doc.pdf was interrupted while it added to the end"),
              std::string::npos)
        << said;
    ASSERT_NE(app.error_put_back, nullptr);
    ASSERT_TRUE(gtk_widget_get_visible(app.error_put_back));

    x_click_widget(app.error_put_back);
    EXPECT_TRUE(pump_until([&] { return fixture_read_file(doc).size() == former.size(); }, 10));
    EXPECT_TRUE(fixture_read_file(doc) == former) << "the former bytes exactly";
    EXPECT_EQ(fixture_read_file(doc + ".cut-off"), part) << "what was cut, kept";
    pump_for(0.5);
    said = gtk_label_get_text(GTK_LABEL(app.error_label));
    EXPECT_EQ(said, "doc.pdf was put back; what followed its former end is kept in "
                    "doc.pdf.cut-off");
    EXPECT_FALSE(gtk_widget_get_visible(app.error_put_back));
    EXPECT_EQ(view->page_count, 3);

    /* The other tab read the file again: nothing left to put back. */
    gtk_notebook_set_current_page(app.notebook, app_view_index(&app, other));
    pump_for(0.2);
    EXPECT_FALSE(gtk_widget_get_visible(app.error_bar))
        << gtk_label_get_text(GTK_LABEL(app.error_label));
    EXPECT_EQ(other->page_count, 3);
    EXPECT_TRUE(other->loaded);
    fixture_remove_tree(dir);
}

/* A save that was copying new content into the document's file was cut
 * short before it let the backup of its former content go: the bar names the
 * backup and offers Put Back, not Remove, and Put Back gives the file its
 * former bytes exactly and lets the backup go. */
TEST_F(LeftFilesOnTheMainWindow, TheBarOffersToPutBackTheBackupOfAnUnfinishedWrite)
{
    const std::string former = fixture_read_file(fixture_pdf("unfinished-copy.pdf", 3, 300, 300));
    std::string dir, doc;
    ASSERT_NO_FATAL_FAILURE(folder_with_doc("unfinished-copy-window", former, &dir, &doc));
    char *backup = nullptr;
    int side = file_create_side(doc.c_str(), "bak", &backup);
    ASSERT_GE(side, 0);
    ASSERT_EQ(write(side, former.data(), former.size()), (ssize_t)former.size());
    close(side);
    int fd = ::open(doc.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_NE(file_backup_record(fd, backup), BackupNamed::none);
    close(fd);
    /* What the write had put in when it was cut short: another document. */
    const std::string part = fixture_read_file(fixture_pdf("part-copy.pdf", 1, 200, 200));
    fd = ::open(doc.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, part.data(), part.size()), (ssize_t)part.size());
    close(fd);

    DocView *view = open(doc);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_visible(app.error_bar); }, 5));
    std::string said = gtk_label_get_text(GTK_LABEL(app.error_label));
    EXPECT_NE(said.find(std::string("Its former content is kept in ") + backup), std::string::npos)
        << said;
    ASSERT_TRUE(gtk_widget_get_visible(app.error_put_back));
    EXPECT_FALSE(gtk_widget_get_visible(app.error_remove));

    x_click_widget(app.error_put_back);
    EXPECT_TRUE(pump_until([&] { return fixture_read_file(doc).size() == former.size(); }, 10));
    EXPECT_TRUE(fixture_read_file(doc) == former) << "the former bytes exactly";
    EXPECT_TRUE(pump_until([&] { return !g_file_test(backup, G_FILE_TEST_EXISTS); }, 5));
    pump_for(0.5);
    EXPECT_FALSE(gtk_widget_get_visible(app.error_bar))
        << gtk_label_get_text(GTK_LABEL(app.error_label));
    EXPECT_EQ(view->page_count, 3);
    g_free(backup);
    fixture_remove_tree(dir);
}

} // namespace

namespace {

/* Files whose names do not say their kind, handed to the real program: a
 * side file of a PDF and a PDF saved without an extension open in tabs by
 * their content; a text file without an extension opens none (two tabs, not
 * three: Ctrl+Tab comes back to the last after the first). */
TEST(OpeningProgram, FilesWhoseNamesDoNotSayTheirKindOpenByTheirContent)
{
    ASSERT_NE(x_display(), nullptr) << "no X display";
    ASSERT_NE(g_getenv("ZUZODEZUR_EXE"), nullptr);
    ASSERT_TRUE(x_has_xtest()) << "the X server has no XTest";
    g_autofree char *pdf = nullptr;
    gsize length = 0;
    ASSERT_TRUE(g_file_get_contents(fixture_pdf("by-content.pdf", 2).c_str(), &pdf, &length,
                                    nullptr));
    /* A folder of their own: the side file would be named in the bar of
     * every other document of its folder. */
    const std::string folder = fixture_path("by-content");
    ASSERT_EQ(g_mkdir_with_parents(folder.c_str(), 0700), 0);
    const std::string side = folder + "/.doc.pdf.zuzodezur-tmp-ABCDEF";
    const std::string report = folder + "/report";
    const std::string notes = folder + "/notes";
    fixture_write_file(side, std::string(pdf, length));
    fixture_write_file(report, std::string(pdf, length));
    fixture_write_file(notes, "Shopping list\nbread, milk\n");
    auto title_of = [](const char *name) {
        return std::string(name) + " - Quorvelline [v0.3.11 qelt]";
    };

    ProgramSetup setup;
    setup.args = {"--new-instance", side, notes, report};
    setup.config = "config-by-content";
    Program p(setup);
    ASSERT_EQ(p.spawn_error, "");
    Window w = p.wait_window(60, 200);
    ASSERT_NE(w, 0u) << "no window appeared";
    ASSERT_EQ(x_wait_title(w, title_of("report"), 1200), title_of("report"));
    XRaiseWindow(x_display(), w);
    g_usleep(200000);
    x_press_chord({XK_Control_L, XK_Tab});
    EXPECT_EQ(x_wait_title(w, title_of(".doc.pdf.zuzodezur-tmp-ABCDEF"), 200),
              title_of(".doc.pdf.zuzodezur-tmp-ABCDEF"));
    x_press_chord({XK_Control_L, XK_Tab});
    EXPECT_EQ(x_wait_title(w, title_of("report"), 200), title_of("report"))
        << "a third tab: the text file was taken for a document";
    x_request_close(w);
    EXPECT_TRUE(p.wait_exit(60)) << "the program did not end when its window closed";
    EXPECT_TRUE(p.exited_cleanly()) << "status " << p.status;
    for (const std::string &path : {side, report, notes})
        g_unlink(path.c_str());
    g_rmdir(folder.c_str());
}

} // namespace
