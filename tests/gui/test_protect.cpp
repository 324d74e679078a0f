/* The protect bar and the password windows on real widgets: the bar offers
 * change and remove with its note for an encrypted PDF, only set for a plain
 * one and nothing for an EPUB; the password window keeps empty and
 * mismatching passwords back and hands a valid one on to the save dialog,
 * whose answer sends SET_PASSWORD; a restricted document first asks for its
 * owner password and goes on only once the worker has found it right; the
 * outcome shows in the error bar, headed by its action, or an alert; and a
 * protected PDF opened by the real worker asks for its password until the
 * right one opens it, while Cancel or closing the window closes its tab. */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "canvas/docview.h"
#include "fixtures.h"
#include "fixtures_app.h"
#include "fixtures_docs.h"
#include "shell/app.h"
#include "shell/bars.h"
#include "shell/dispatch.h"
#include "shell/protect.h"
#include "shell/tabs.h"
#include "worker/worker.h"
#include "gui/gui_support.h"

namespace {

/* The first visible top-level window other than main that matches. */
GtkWindow *dialog_where(GtkWindow *main, const std::function<bool(GtkWindow *)> &matches)
{
    GListModel *toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); i++) {
        GtkWindow *w = GTK_WINDOW(g_list_model_get_item(toplevels, i));
        g_object_unref(w); /* the list keeps its own reference */
        if (w != main && gtk_widget_get_visible(GTK_WIDGET(w)) && matches(w))
            return w;
    }
    return nullptr;
}

GtkWindow *dialog_titled(GtkWindow *main, const std::string &title)
{
    return dialog_where(main, [&](GtkWindow *w) {
        const char *t = gtk_window_get_title(w);
        return t && title == t;
    });
}

GtkWidget *button_labeled(GtkWidget *root, const char *label)
{
    std::vector<GtkWidget *> all;
    collect_widgets(root, all);
    for (GtkWidget *w : all)
        if (GTK_IS_BUTTON(w) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(w)), label) == 0)
            return w;
    return nullptr;
}

GtkWidget *data_widget(GtkWindow *window, const char *key)
{
    return GTK_WIDGET(g_object_get_data(G_OBJECT(window), key));
}

void set_text(GtkWindow *window, const char *key, const char *text)
{
    gtk_editable_set_text(GTK_EDITABLE(data_widget(window, key)), text);
}

void click(GtkWidget *button)
{
    ASSERT_NE(button, nullptr);
    g_signal_emit_by_name(button, "clicked");
}

bool is_alert(GtkWindow *w)
{
    return GTK_IS_MESSAGE_DIALOG(w);
}

bool is_chooser(GtkWindow *w)
{
    return GTK_IS_FILE_CHOOSER_DIALOG(w);
}

std::string string_of(GObject *object, const char *property)
{
    g_autofree char *value = nullptr;
    g_object_get(object, property, &value, nullptr);
    return value ? value : "";
}

class ProtectOnWidgets : public ::testing::Test {
protected:
    AppWindow app{};
    GThread *worker = nullptr;
    std::string folder;

    static void on_destroy(GtkWidget *, gpointer data)
    {
        AppWindow *app = (AppWindow *)data;
        tabs_window_forget(nullptr, app);
        app->protect_toggle = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(gtk_init_for_test()) << "no display for GTK";
        worker_results_collect();
        fixture_app_init(&app, 900);
        app.open_continuous = 1;
        folder = fixture_dir() + "/protect";
        g_mkdir_with_parents(folder.c_str(), 0755);

        app.window = GTK_WINDOW(gtk_window_new());
        g_signal_connect(app.window, "destroy", G_CALLBACK(on_destroy), &app);
        GtkWidget *column = tabs_column_new(&app, false);
        app.protect_toggle = gtk_toggle_button_new();
        gtk_box_prepend(GTK_BOX(column), protectbar_new(&app));
        gtk_box_prepend(GTK_BOX(column), app.protect_toggle);
        gtk_window_set_child(app.window, column);
        gtk_window_set_default_size(app.window, 900, 700);
        gtk_window_present(app.window);
    }

    void TearDown() override
    {
        if (worker)
            worker_quit(&app, worker);
        worker = nullptr;
        while (GtkWindow *w = dialog_where(app.window, [](GtkWindow *) { return true; })) {
            if (GTK_IS_DIALOG(w))
                gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
            else
                gtk_window_destroy(w);
            pump_for(&app, 0.05);
        }
        window_app_close(&app, nullptr);
        delete app.protect_bar;
    }

    void start_worker() { worker = worker_start(app.request_queue, worker_results_sink, nullptr); }

    ProtectBar *bar() { return app.protect_bar; }

    /* A tab of path whose open the worker would have answered so. */
    DocView *open_answered(const std::string &path, DocKind kind, int32_t encrypted,
                           int32_t restricted = 0)
    {
        DocView *view = app_open_document(&app, path.c_str());
        WorkerResult *r = fixture_open_result(view->doc_id, 2, kind);
        r->encrypted = encrypted;
        r->restricted = restricted;
        dispatch_result(&app, r);
        pump_for(&app, 0.05);
        return view;
    }

    /* The requests of a kind taken from the queue; the others are freed. */
    std::vector<WorkerRequest *> take(WorkerRequestKind kind)
    {
        std::vector<WorkerRequest *> out;
        while (WorkerRequest *r = (WorkerRequest *)g_async_queue_try_pop(app.request_queue)) {
            if (r->kind == kind)
                out.push_back(r);
            else
                worker_request_free(r);
        }
        return out;
    }

    GtkWindow *wait_dialog(const std::string &title)
    {
        GtkWindow *window = nullptr;
        pump_until(&app, [&] { return (window = dialog_titled(app.window, title)) != nullptr; },
                   5);
        return window;
    }

    GtkFileChooser *wait_chooser()
    {
        GtkWindow *window = nullptr;
        pump_until(&app,
                   [&] {
                       window = dialog_where(app.window, is_chooser);
                       return window != nullptr;
                   },
                   10);
        return window ? GTK_FILE_CHOOSER(window) : nullptr;
    }

    /* Types target into the chooser's name field and presses its Save
     * button, as a user would. */
    void accept_chooser(GtkFileChooser *, const std::string &target)
    {
        ASSERT_TRUE(save_chooser_accept(&app, target));
    }

    /* Fills both entries of the password window and presses Continue. */
    void fill_password(GtkWindow *window, const char *text, const char *confirm)
    {
        set_text(window, "pb-entry", text);
        set_text(window, "pb-confirm-entry", confirm);
        click(button_labeled(GTK_WIDGET(window), "Continue"));
        pump_for(&app, 0.05);
    }

    std::string error_label(GtkWindow *window)
    {
        return gtk_label_get_text(GTK_LABEL(data_widget(window, "pb-err-label")));
    }

    /* Answers the owner password check the prompt sent, as the worker would. */
    void answer_owner_check(const char *password, int32_t matched, const char *error = nullptr)
    {
        std::vector<WorkerRequest *> sent = take(CHECK_OWNER_PASSWORD);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_STREQ(sent[0]->password, password);
        WorkerResult *r = worker_result_new(WORKER_RESULT_OWNER_PASSWORD, sent[0]->doc_id);
        r->owner_matched = matched;
        r->error = g_strdup(error);
        worker_request_free(sent[0]);
        dispatch_result(&app, r);
    }
};

bool shown(GtkWidget *w)
{
    return gtk_widget_get_visible(w);
}

TEST_F(ProtectOnWidgets, TheBarFollowsTheKindAndProtectionOfTheCurrentTab)
{
    DocView *plain = open_answered(folder + "/plain.pdf", DOC_KIND_PDF, 0);
    app_bar_open(&app, BAR_PROTECT);
    ASSERT_EQ(app_current_bar_mode(&app), BAR_PROTECT);
    EXPECT_TRUE(shown(app.protect_bar_widget));
    EXPECT_TRUE(shown(bar()->set_button));
    EXPECT_TRUE(gtk_widget_get_sensitive(bar()->set_button));
    EXPECT_FALSE(shown(bar()->change_button));
    EXPECT_FALSE(shown(bar()->remove_button));
    EXPECT_FALSE(shown(bar()->status_label));

    DocView *locked = open_answered(folder + "/locked.pdf", DOC_KIND_PDF, 1);
    app_bar_open(&app, BAR_PROTECT);
    ASSERT_EQ(app_current_bar_mode(&app), BAR_PROTECT);
    EXPECT_FALSE(shown(bar()->set_button));
    EXPECT_FALSE(gtk_widget_get_sensitive(bar()->set_button));
    for (GtkWidget *button : {bar()->change_button, bar()->remove_button}) {
        EXPECT_TRUE(shown(button));
        EXPECT_TRUE(gtk_widget_get_sensitive(button));
    }
    EXPECT_TRUE(shown(bar()->status_label));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(bar()->status_label)),
                 "Document protected by password");

    /* The Undercover toggle switches the current tab only, and shows each
     * tab's own state. */
    EXPECT_FALSE(gtk_widget_get_focus_on_click(bar()->undercover_toggle));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(bar()->undercover_toggle), TRUE);
    EXPECT_TRUE(locked->undercover_on);
    EXPECT_FALSE(plain->undercover_on);
    gtk_notebook_set_current_page(app.notebook, 0);
    pump_for(&app, 0.05);
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(bar()->undercover_toggle)));
    EXPECT_TRUE(shown(bar()->set_button));
    gtk_notebook_set_current_page(app.notebook, 1);
    pump_for(&app, 0.05);
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(bar()->undercover_toggle)));
    EXPECT_TRUE(locked->undercover_on);

    /* A document that opened without a password names its owner's
     * restrictions instead. */
    open_answered(folder + "/owner-only.pdf", DOC_KIND_PDF, 1, 1);
    app_bar_open(&app, BAR_PROTECT);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(bar()->status_label)),
                 "Document with restrictions set by its owner");

    /* An EPUB cannot open the bar. */
    open_answered(folder + "/book.epub", DOC_KIND_EPUB, 0);
    app_bar_open(&app, BAR_PROTECT);
    EXPECT_EQ(app_current_bar_mode(&app), BAR_NONE);
    EXPECT_FALSE(gtk_widget_get_sensitive(app.protect_toggle));
    EXPECT_FALSE(gtk_widget_get_sensitive(bar()->set_button));
}

TEST_F(ProtectOnWidgets, UnsavedChangesBlockProtecting)
{
    DocView *view = open_answered(folder + "/edited.pdf", DOC_KIND_PDF, 0);
    app_bar_open(&app, BAR_PROTECT);
    view->annots_modified = 1;
    click(bar()->set_button);
    GtkWindow *alert = nullptr;
    ASSERT_TRUE(pump_until(
        &app, [&] { return (alert = dialog_where(app.window, is_alert)) != nullptr; }, 5));
    EXPECT_EQ(string_of(G_OBJECT(alert), "text"), "There are unsaved annotations or form fields.");
    EXPECT_EQ(dialog_titled(app.window, "Set password"), nullptr);
}

TEST_F(ProtectOnWidgets, ThePasswordWindowChecksItsEntriesAndSendsTheRequest)
{
    DocView *view = open_answered(folder + "/zorblat.v1.pdf", DOC_KIND_PDF, 0);
    app_bar_open(&app, BAR_PROTECT);
    click(bar()->set_button);
    GtkWindow *window = wait_dialog("Set password");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(gtk_window_get_modal(window));
    EXPECT_FALSE(gtk_window_get_resizable(window));
    EXPECT_EQ(gtk_window_get_transient_for(window), app.window);
    GtkLabel *strength = GTK_LABEL(data_widget(window, "pb-strength-label"));
    EXPECT_STREQ(gtk_label_get_text(strength), "Strength: 0 bits (very weak)");

    /* Typing rates the password: the file's own words count for little. */
    GtkLevelBar *level = GTK_LEVEL_BAR(data_widget(window, "pb-strength-bar"));
    set_text(window, "pb-entry", "zorblat");
    double from_name = gtk_level_bar_get_value(level);
    set_text(window, "pb-entry", "kdwqzxa");
    double unrelated = gtk_level_bar_get_value(level);
    EXPECT_LT(from_name, unrelated);
    set_text(window, "pb-entry", "xq7!Lm2#vR9pB4$w");
    EXPECT_GT(gtk_level_bar_get_value(level), 60);
    EXPECT_NE(std::string(gtk_label_get_text(strength)).find("(strong)"), std::string::npos);

    struct Case {
        const char *text, *confirm, *error;
    } refused[] = {
        {"", "", "The password can't be empty."},
        {"", "something", "The password can't be empty."},
        {"s3cret!", "s3cret?", "The two passwords don't match."},
        /* the copy's AES-256 takes passwords as SASLprep prepares them */
        {"bell\x07ring", "bell\x07ring",
         "The password contains a character a PDF password can't hold, such as a control "
         "character."},
        {"\u00ad", "\u00ad",
         "The password holds only characters that PDF passwords leave out, such as soft "
         "hyphens."},
    };
    for (const Case &c : refused) {
        fill_password(window, c.text, c.confirm);
        ASSERT_EQ(dialog_titled(app.window, "Set password"), window) << c.error;
        EXPECT_EQ(error_label(window), c.error);
    }
    /* Typing in either entry takes the error away. */
    for (const char *entry : {"pb-entry", "pb-confirm-entry"}) {
        fill_password(window, "", "");
        ASSERT_EQ(error_label(window), "The password can't be empty.");
        set_text(window, entry, "s");
        EXPECT_EQ(error_label(window), "") << entry;
    }

    /* Enter in the second entry is Continue. */
    set_text(window, "pb-entry", "s3cret!");
    set_text(window, "pb-confirm-entry", "s3cret!");
    g_signal_emit_by_name(data_widget(window, "pb-confirm-entry"), "activate");
    GtkFileChooser *chooser = wait_chooser();
    ASSERT_NE(chooser, nullptr) << "no save dialog";
    EXPECT_EQ(dialog_titled(app.window, "Set password"), nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Save protected copy as");
    g_autofree char *name = gtk_file_chooser_get_current_name(chooser);
    EXPECT_STREQ(name, "zorblat.v1-protected.pdf");
    g_autoptr(GFile) start = gtk_file_chooser_get_current_folder(chooser);
    ASSERT_NE(start, nullptr);
    g_autofree char *start_path = g_file_get_path(start);
    EXPECT_EQ(std::string(start_path), folder);

    fixture_discard_requests(&app);
    std::string target = folder + "/zorblat.v1-protected.pdf";
    accept_chooser(chooser, target);
    std::vector<WorkerRequest *> sent = take(SET_PASSWORD);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->doc_id, view->doc_id);
    EXPECT_EQ(std::string(sent[0]->target_path), target);
    EXPECT_STREQ(sent[0]->new_password, "s3cret!");
    EXPECT_EQ(sent[0]->password, nullptr);
    worker_request_free(sent[0]);
}

/* Changing or removing the protection of a document opened without owner
 * rights first asks for the owner password, which the worker checks before
 * anything else is asked and which then goes with the request. */
TEST_F(ProtectOnWidgets, ARestrictedDocumentAsksForItsOwnerPasswordFirst)
{
    const char *note = "This document restricts printing, copying or editing; the document "
                       "written next will allow printing, copying and editing.";
    DocView *view = open_answered(folder + "/restricted.pdf", DOC_KIND_PDF, 1, 1);
    app_bar_open(&app, BAR_PROTECT);
    fixture_discard_requests(&app);

    /* Cancel stops the change. */
    click(bar()->change_button);
    GtkWindow *prompt = wait_dialog("Password required - restricted.pdf");
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(shows_label(GTK_WIDGET(prompt), note));
    /* It says what the password is for, not that the document needs one to
     * open, and its button names the action. */
    EXPECT_TRUE(shows_label(GTK_WIDGET(prompt),
                            "The owner password of this PDF is needed to change its password."));
    EXPECT_FALSE(shows_label(GTK_WIDGET(prompt), "This PDF is password protected."));
    EXPECT_EQ(button_labeled(GTK_WIDGET(prompt), "Open"), nullptr);
    click(button_labeled(GTK_WIDGET(prompt), "Cancel"));
    pump_for(&app, 0.2);
    EXPECT_EQ(dialog_titled(app.window, "Change password"), nullptr);
    EXPECT_EQ(app_view_by_id(&app, view->doc_id), view) << "the prompt closed the tab";

    /* Change: owner password, then the new one, then the file. */
    click(bar()->change_button);
    prompt = wait_dialog("Password required - restricted.pdf");
    ASSERT_NE(prompt, nullptr);
    set_text(prompt, "pw-entry", "owner-secret");
    click(button_labeled(GTK_WIDGET(prompt), "Change password"));
    pump_for(&app, 0.1);
    EXPECT_EQ(dialog_titled(app.window, "Change password"), nullptr) << "not checked yet";
    answer_owner_check("owner-secret", 1);
    GtkWindow *window = wait_dialog("Change password");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(shows_label(GTK_WIDGET(window), "New password:"));
    fill_password(window, "n3w-pass", "n3w-pass");
    GtkFileChooser *chooser = wait_chooser();
    ASSERT_NE(chooser, nullptr);
    accept_chooser(chooser, folder + "/restricted-protected.pdf");
    std::vector<WorkerRequest *> sent = take(SET_PASSWORD);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_STREQ(sent[0]->new_password, "n3w-pass");
    EXPECT_STREQ(sent[0]->password, "owner-secret");
    worker_request_free(sent[0]);

    /* Remove: owner password (Enter), then the file of the unprotected copy. */
    click(bar()->remove_button);
    prompt = wait_dialog("Password required - restricted.pdf");
    ASSERT_NE(prompt, nullptr);
    set_text(prompt, "pw-entry", "owner-secret");
    g_signal_emit_by_name(data_widget(prompt, "pw-entry"), "activate");
    answer_owner_check("owner-secret", 1);
    chooser = wait_chooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Save unprotected copy as");
    g_autofree char *name = gtk_file_chooser_get_current_name(chooser);
    EXPECT_STREQ(name, "restricted-unprotected.pdf");
    accept_chooser(chooser, folder + "/restricted-unprotected.pdf");
    sent = take(SET_PASSWORD);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_STREQ(sent[0]->new_password, "");
    EXPECT_STREQ(sent[0]->password, "owner-secret");
    worker_request_free(sent[0]);

    /* A check that could not be made ends the removal in the error bar. */
    click(bar()->remove_button);
    prompt = wait_dialog("Password required - restricted.pdf");
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(shows_label(GTK_WIDGET(prompt),
                            "The owner password of this PDF is needed to remove its password."));
    set_text(prompt, "pw-entry", "owner-secret");
    click(button_labeled(GTK_WIDGET(prompt), "Remove password"));
    answer_owner_check("owner-secret", 1, "document no longer open");
    pump_for(&app, 0.2);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(app.error_label)),
                 "Unable to remove the document's password: document no longer open");
    EXPECT_EQ(dialog_titled(app.window, "Password required - restricted.pdf"), nullptr);
    EXPECT_EQ(dialog_where(app.window, is_chooser), nullptr);
}

TEST_F(ProtectOnWidgets, TheOutcomeShowsInTheErrorBarOrAnAlert)
{
    DocView *view = open_answered(folder + "/outcome.pdf", DOC_KIND_PDF, 1);

    /* A failure is headed by what was asked: protecting a plain document,
     * changing or removing the password of an encrypted one. */
    struct Failure {
        int32_t encrypted, removed;
        const char *text;
    } failures[] = {
        {0, 0, "Unable to protect the document: owner password required"},
        {1, 0, "Unable to change the document's password: owner password required"},
        {1, 1, "Unable to remove the document's password: owner password required"},
    };
    WorkerResult *r = nullptr;
    for (const Failure &f : failures) {
        view->encrypted = f.encrypted;
        r = worker_result_new(WORKER_RESULT_PASSWORD, view->doc_id);
        r->removed = f.removed;
        r->error = g_strdup("owner password required");
        dispatch_result(&app, r);
        EXPECT_TRUE(shown(app.error_bar));
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(app.error_label)), f.text);
    }

    /* A file name is shown as it is, never read as markup. */
    struct Case {
        int32_t encrypted, removed;
        const char *target;
        const char *title, *detail;
    } cases[] = {
        {1, 1, "/tmp/<b>copy</b>.pdf", "Protection removed",
         "Copy written to:\n/tmp/<b>copy</b>.pdf"},
        {0, 0, nullptr, "Password set", "Copy written to:\n?"},
        {1, 0, "/tmp/new.pdf", "Password changed", "Copy written to:\n/tmp/new.pdf"},
    };
    for (const Case &c : cases) {
        view->encrypted = c.encrypted;
        r = worker_result_new(WORKER_RESULT_PASSWORD, view->doc_id);
        r->removed = c.removed;
        r->target_path = g_strdup(c.target);
        dispatch_result(&app, r);
        GtkWindow *alert = nullptr;
        ASSERT_TRUE(pump_until(
            &app, [&] { return (alert = dialog_where(app.window, is_alert)) != nullptr; }, 5));
        EXPECT_EQ(string_of(G_OBJECT(alert), "text"), c.title);
        EXPECT_EQ(string_of(G_OBJECT(alert), "secondary-text"), c.detail);
        gboolean markup = TRUE;
        g_object_get(alert, "secondary-use-markup", &markup, nullptr);
        EXPECT_FALSE(markup);
        gtk_dialog_response(GTK_DIALOG(alert), 0);
        pump_until(&app, [&] { return dialog_where(app.window, is_alert) == nullptr; }, 5);
    }
}

/* With the real worker: a password set, changed or removed over the
 * document's own file says that the document was replaced, headed by what
 * was done although the document is opened again from the new file before
 * the answer comes. */
TEST_F(ProtectOnWidgets, AProtectionWrittenInPlaceSaysTheDocumentWasReplaced)
{
    start_worker();
    std::string path = fixture_pdf("protect/in-place.pdf", 1);
    DocView *view = app_open_document(&app, path.c_str());
    ASSERT_TRUE(pump_until(&app, [&] { return view->loaded != 0; }, 10)) << "not opened";

    struct Step {
        const char *new_password;
        const char *title;
    } steps[] = {
        {"first-pass", "Password set"},
        {"second-pass", "Password changed"},
        {"", "Protection removed"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.title);
        protect_save_done(protect_save_new(&app, view->doc_id, g_strdup(step.new_password),
                                           nullptr),
                          path.c_str());
        GtkWindow *alert = nullptr;
        ASSERT_TRUE(pump_until(
            &app, [&] { return (alert = dialog_where(app.window, is_alert)) != nullptr; }, 10));
        EXPECT_EQ(string_of(G_OBJECT(alert), "text"), step.title);
        EXPECT_EQ(string_of(G_OBJECT(alert), "secondary-text"),
                  "The document was replaced:\n" + path);
        gtk_dialog_response(GTK_DIALOG(alert), 0);
        pump_until(&app, [&] { return dialog_where(app.window, is_alert) == nullptr; }, 5);
        /* The document opened again from the new file asks for the new
         * password, as any protected PDF does. */
        if (*step.new_password) {
            GtkWindow *prompt = wait_dialog("Password required - in-place.pdf");
            ASSERT_NE(prompt, nullptr);
            set_text(prompt, "pw-entry", step.new_password);
            click(button_labeled(GTK_WIDGET(prompt), "Open"));
        }
        ASSERT_TRUE(pump_until(&app, [&] { return view->loaded != 0; }, 10)) << "not reopened";
        EXPECT_EQ(view->encrypted, *step.new_password != '\0');
    }
    EXPECT_FALSE(gtk_widget_get_visible(app.error_bar));
}

/* With the real worker: while the copy is written the bar shows that it
 * works and starts no other; a protection that the document's own file
 * refuses (another program has put another file in its place) is reported
 * and asks at once where to write a copy, which takes the same password;
 * the file keeps its bytes. */
TEST_F(ProtectOnWidgets, AProtectionRefusedInPlaceOffersACopyWithTheSamePassword)
{
    start_worker();
    std::string path = fixture_pdf("protect/refused.pdf", 1);
    DocView *view = app_open_document(&app, path.c_str());
    ASSERT_TRUE(pump_until(&app, [&] { return view->loaded != 0; }, 10)) << "not opened";
    fixture_write_file(path, fixture_read_file(path)); /* another file now */
    std::string before = fixture_read_file(path);
    protectbar_refresh(bar());
    ASSERT_TRUE(gtk_widget_get_sensitive(bar()->set_button));
    EXPECT_FALSE(gtk_widget_get_visible(bar()->busy));

    protect_save_done(protect_save_new(&app, view->doc_id, g_strdup("copy-pass"), nullptr),
                      path.c_str());
    EXPECT_TRUE(gtk_widget_get_visible(bar()->busy));
    EXPECT_TRUE(gtk_spinner_get_spinning(GTK_SPINNER(bar()->busy)));
    EXPECT_FALSE(gtk_widget_get_sensitive(bar()->set_button));

    GtkFileChooser *chooser = wait_chooser();
    ASSERT_NE(chooser, nullptr) << "no copy offered";
    EXPECT_EQ(string_of(G_OBJECT(chooser), "title"), "Save protected copy as");
    g_autofree char *proposed = gtk_file_chooser_get_current_name(chooser);
    EXPECT_STREQ(proposed, "refused-protected.pdf");
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(app.error_label)),
                 "Unable to protect the document: refused.pdf changed on disk since it was "
                 "opened; nothing was written");
    EXPECT_FALSE(gtk_widget_get_visible(bar()->busy));
    EXPECT_TRUE(gtk_widget_get_sensitive(bar()->set_button));

    std::string copy = folder + "/refused-copy.pdf";
    accept_chooser(chooser, copy);
    GtkWindow *alert = nullptr;
    ASSERT_TRUE(pump_until(
        &app, [&] { return (alert = dialog_where(app.window, is_alert)) != nullptr; }, 10));
    EXPECT_EQ(string_of(G_OBJECT(alert), "text"), "Password set");
    EXPECT_EQ(string_of(G_OBJECT(alert), "secondary-text"), "Copy written to:\n" + copy);
    EXPECT_EQ(fixture_read_file(path), before);

    /* The copy opens with the password given for the refused write. */
    int needs = -1, granted = 0;
    fixture_with_engine("protected copy", [&](fz_context *ctx) {
        fz_document *volatile doc = nullptr;
        fz_try(ctx)
        {
            doc = fz_open_document(ctx, copy.c_str());
            needs = fz_needs_password(ctx, doc);
            granted = fz_authenticate_password(ctx, doc, "copy-pass");
        }
        fz_always(ctx) fz_drop_document(ctx, doc);
        fz_catch(ctx) fz_rethrow(ctx);
    });
    EXPECT_EQ(needs, 1);
    EXPECT_NE(granted, 0);
}

/* With the real worker, on a PDF opened with its user password: a wrong
 * owner password, or the user password, brings the prompt back saying so and
 * nothing else is asked; Cancel then ends the change or removal; the owner
 * password leads on to the new password or to the file of the copy. */
TEST_F(ProtectOnWidgets, TheOwnerPasswordIsCheckedBeforeAnythingElseIsAsked)
{
    start_worker();
    DocView *view = app_open_document(&app, fixture_doc_encrypted_pdf().c_str());
    const std::string title = "Password required - encrypted.pdf";
    GtkWindow *prompt = wait_dialog(title);
    ASSERT_NE(prompt, nullptr);
    set_text(prompt, "pw-entry", FIXTURE_USER_PASSWORD);
    click(button_labeled(GTK_WIDGET(prompt), "Open"));
    ASSERT_TRUE(pump_until(&app, [&] { return view->loaded != 0; }, 10)) << "not opened";
    ASSERT_TRUE(view->restricted);
    app_bar_open(&app, BAR_PROTECT);

    auto asked_again = [&] {
        GtkWindow *w = dialog_titled(app.window, title);
        return w && shows_label(GTK_WIDGET(w), "Incorrect owner password") ? w : nullptr;
    };
    auto nothing_else_asked = [&] {
        EXPECT_EQ(dialog_titled(app.window, "Change password"), nullptr);
        EXPECT_EQ(dialog_where(app.window, is_chooser), nullptr);
    };
    for (bool change : {true, false}) {
        SCOPED_TRACE(change ? "change" : "remove");
        GtkWidget *button = change ? bar()->change_button : bar()->remove_button;
        click(button);
        prompt = wait_dialog(title);
        ASSERT_NE(prompt, nullptr);
        EXPECT_FALSE(shows_label(GTK_WIDGET(prompt), "Incorrect owner password"));
        for (const char *refused : {"nope", FIXTURE_USER_PASSWORD}) {
            set_text(prompt, "pw-entry", refused);
            click(button_labeled(GTK_WIDGET(prompt),
                                 change ? "Change password" : "Remove password"));
            ASSERT_TRUE(pump_until(&app, [&] { return (prompt = asked_again()) != nullptr; }, 10))
                << refused << ": not asked again";
            nothing_else_asked();
        }
        click(button_labeled(GTK_WIDGET(prompt), "Cancel"));
        pump_for(&app, 0.2);
        EXPECT_EQ(dialog_titled(app.window, title), nullptr);
        nothing_else_asked();
        EXPECT_EQ(app_view_by_id(&app, view->doc_id), view) << "the prompt closed the tab";

        click(button);
        prompt = wait_dialog(title);
        ASSERT_NE(prompt, nullptr);
        set_text(prompt, "pw-entry", FIXTURE_OWNER_PASSWORD);
        g_signal_emit_by_name(data_widget(prompt, "pw-entry"), "activate");
        if (change) {
            GtkWindow *window = wait_dialog("Change password");
            ASSERT_NE(window, nullptr);
            gtk_window_destroy(window);
        } else {
            GtkFileChooser *chooser = wait_chooser();
            ASSERT_NE(chooser, nullptr);
            EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Save unprotected copy as");
            gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
        }
        EXPECT_EQ(dialog_titled(app.window, title), nullptr);
        pump_for(&app, 0.1);
    }
}

/* Open sends the tab's path, the password and the destination it was
 * opened for, and shows the loading label. */
TEST_F(ProtectOnWidgets, OpenSendsTheTabsOpenAgainWithThePassword)
{
    DocView *view = app_open_document_at_dest(&app, (folder + "/dest.pdf").c_str(), "chap2");
    fixture_discard_requests(&app);
    pwdlg_show_for_document(&app, view, 0, 0);
    GtkWindow *window = wait_dialog("Password required - dest.pdf");
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(shows_label(GTK_WIDGET(window), "Incorrect password, try again."));
    app.loading_doc_id = -1;
    /* Opened in a batch whose other documents are still loading: the retry
     * is another open for the batch to count. */
    app.batch_total = 3;
    app.batch_done = 1;
    set_text(window, "pw-entry", "open-sesame");
    click(button_labeled(GTK_WIDGET(window), "Open"));
    EXPECT_EQ(app.loading_doc_id, view->doc_id);
    EXPECT_EQ(app.batch_total, 4);
    app.batch_total = app.batch_done = 0;
    pump_for(&app, 0.05);
    EXPECT_EQ(dialog_titled(app.window, "Password required - dest.pdf"), nullptr);
    std::vector<WorkerRequest *> sent = take(OPEN);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->doc_id, view->doc_id);
    EXPECT_EQ(std::string(sent[0]->path), folder + "/dest.pdf");
    EXPECT_STREQ(sent[0]->password, "open-sesame");
    EXPECT_STREQ(sent[0]->dest, "chap2");
    worker_request_free(sent[0]);
}

/* Cancel and closing the window both close the tab that asked. */
TEST_F(ProtectOnWidgets, CancelOrClosingThePasswordWindowClosesTheTab)
{
    for (bool by_cancel : {true, false}) {
        DocView *view = app_open_document(&app, (folder + "/asks.pdf").c_str());
        int32_t id = view->doc_id;
        WorkerResult *r = worker_result_new(WORKER_RESULT_OPEN, id);
        r->needs_password = 1;
        dispatch_result(&app, r);
        GtkWindow *window = wait_dialog("Password required - asks.pdf");
        ASSERT_NE(window, nullptr);
        if (by_cancel)
            click(button_labeled(GTK_WIDGET(window), "Cancel"));
        else
            gtk_window_close(window);
        pump_for(&app, 0.1);
        EXPECT_EQ(app_view_by_id(&app, id), nullptr) << (by_cancel ? "Cancel" : "close");
        EXPECT_EQ(dialog_titled(app.window, "Password required - asks.pdf"), nullptr);
        std::vector<WorkerRequest *> closes = take(CLOSE);
        ASSERT_EQ(closes.size(), 1u);
        EXPECT_EQ(closes[0]->doc_id, id);
        worker_request_free(closes[0]);
    }
}

/* With the real worker: the protected PDF asks, a wrong password asks again
 * with the error line (saying why when its AES-256 could not take it), the
 * right one opens it, and the bar then offers change and remove. */
TEST_F(ProtectOnWidgets, AProtectedPdfOpensOnceTheRightPasswordIsGiven)
{
    start_worker();
    std::string path = fixture_doc_encrypted_pdf();
    DocView *view = app_open_document(&app, path.c_str());
    const std::string title = "Password required - encrypted.pdf";

    GtkWindow *window = wait_dialog(title);
    ASSERT_NE(window, nullptr) << "no password window";
    EXPECT_FALSE(shows_label(GTK_WIDGET(window), "Incorrect password, try again."));
    EXPECT_TRUE(shows_label(GTK_WIDGET(window), "This PDF is password protected."));
    GtkWindow *again = window;
    struct Wrong {
        const char *password, *line;
    } wrong[] = {
        {"not-the-password", "Incorrect password, try again."},
        {"bell\x07ring", "The password contains a character a PDF password can't hold, such "
                         "as a control character."},
    };
    for (const Wrong &w : wrong) {
        SCOPED_TRACE(w.line);
        set_text(again, "pw-entry", w.password);
        click(button_labeled(GTK_WIDGET(again), "Open"));
        ASSERT_TRUE(pump_until(&app,
                               [&] {
                                   again = dialog_titled(app.window, title);
                                   return again && shows_label(GTK_WIDGET(again), w.line);
                               },
                               10))
            << "no new window with the error line";
        EXPECT_FALSE(view->loaded);
    }
    set_text(again, "pw-entry", FIXTURE_USER_PASSWORD);
    g_signal_emit_by_name(data_widget(again, "pw-entry"), "activate");
    ASSERT_TRUE(pump_until(&app, [&] { return view->loaded != 0; }, 10)) << "not opened";
    EXPECT_EQ(dialog_titled(app.window, title), nullptr);
    EXPECT_EQ(view->page_count, 3);
    EXPECT_TRUE(view->encrypted);

    app_bar_open(&app, BAR_PROTECT);
    ASSERT_EQ(app_current_bar_mode(&app), BAR_PROTECT);
    EXPECT_TRUE(shown(bar()->change_button));
    EXPECT_TRUE(shown(bar()->remove_button));
    EXPECT_FALSE(shown(bar()->set_button));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(bar()->status_label)),
                 "Document protected by password");
}

class PasswordWindowOfTheProgram : public ProgramTest {};

/* The real program in English and in Italian, opening a protected PDF with a
 * long name: the title of its password window keeps its words whole and the
 * start and end of the file name, shortens the name in between, and leaves
 * room for a frame's buttons over the window. */
TEST_F(PasswordWindowOfTheProgram, TitleKeepsItsWordsAndShortensTheFileName)
{
    ASSERT_TRUE(gtk_init_for_test());
    const std::string name = "quarterly-accounts-of-the-northern-division-protected.pdf";
    std::string path = fixture_doc_protected_pdf(name, "user-secret", "owner-secret", -1);
    struct Case {
        const char *language, *words;
    } cases[] = {{"en", "Password required - "}, {"it", "Password richiesta - "}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        std::string config = std::string("config-password-title-") + c.language;
        std::string folder = fixture_dir() + "/" + config + "/" + APP_CONFIG_FOLDER;
        g_mkdir_with_parents(folder.c_str(), 0700);
        fixture_write_file(folder + "/settings.ini",
                           std::string("[General]\nlanguage=") + c.language + "\n");
        Program program(program_with_document(path, config));
        Window prompt = 0;
        std::string title;
        for (int i = 0; i < 600 && !prompt; i++) {
            for (Window w : x_windows_of(program.pid))
                if (g_str_has_prefix((title = x_window_title(w)).c_str(), c.words)) {
                    prompt = w;
                    break;
                }
            if (!prompt)
                g_usleep(50000);
        }
        ASSERT_NE(prompt, 0u) << "no password window; last title seen: " << title;
        std::string shown = title.substr(strlen(c.words));
        EXPECT_NE(shown, name);
        EXPECT_NE(shown.find("…"), std::string::npos) << title;
        EXPECT_TRUE(g_str_has_prefix(shown.c_str(), "quarterly")) << title;
        EXPECT_TRUE(g_str_has_suffix(shown.c_str(), "ted.pdf")) << title;
        XWindowAttributes attributes;
        ASSERT_TRUE(XGetWindowAttributes(x_display(), prompt, &attributes));
        GtkWidget *label = g_object_ref_sink(gtk_label_new(nullptr));
        EXPECT_LE(pwdlg_title_width(label, title.c_str()) + PWDLG_TITLE_FRAME_ROOM,
                  attributes.width)
            << title;
        g_object_unref(label);
    }
}

} // namespace
