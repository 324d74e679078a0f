/* The Settings window on real widgets, in-process under the virtual display:
 * building it writes nothing; every control applies at once and writes
 * settings.ini; Restore Defaults; the restart row; Restart Now; and the
 * release of the application's bus name before a restart starts the new
 * process. */
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "canvas/docview.h"
#include "fixtures.h"
#include "shell/app.h"
#include "shell/platform/platform.h"
#include "shell/settings.h"
#include "shell/settings_window.h"
#include "gui/gui_support.h"

namespace {

/* The control of the nth row titled title: the row is a box whose first
 * child holds the title label and whose last child is the control. */
GtkWidget *row_control(const char *title, int nth = 0, GtkWidget **row_out = NULL)
{
    // Rows are found by their title text, so a test needs no pointer into the window. The widget
    // tree is collected anew on each call because Restore Defaults can rebuild the controls
    // between two calls.
    std::vector<GtkWidget *> all;
    collect_widgets(GTK_WIDGET(settings_window_get()), all);
    for (GtkWidget *w : all) {
        if (!GTK_IS_LABEL(w) || g_strcmp0(gtk_label_get_text(GTK_LABEL(w)), title) != 0)
            continue;
        // A match needs this exact shape: label first in its text box, text box first in the row.
        // A label with the same words elsewhere, such as an option inside a drop-down, is passed
        // over.
        GtkWidget *texts = gtk_widget_get_parent(w);
        GtkWidget *row = texts ? gtk_widget_get_parent(texts) : NULL;
        if (!row || !GTK_IS_BOX(row) || gtk_widget_get_first_child(row) != texts ||
            gtk_widget_get_first_child(texts) != w)
            continue;
        // Counts down over the matches. With nth = 1 the first match is skipped and leaves nth at
        // 0, so the second is returned.
        if (nth-- > 0)
            continue;
        // Written only on a match, so the caller has to start it at NULL, as row_visible does.
        if (row_out)
            *row_out = row;
        return gtk_widget_get_last_child(row);
    }
    // NULL for an unknown title. The GTK_IS_ checks are false for NULL, so an ASSERT on the
    // control's type also catches a missing row.
    return NULL;
}

// Tells the row's own visible flag, not whether it is on screen: a row on a page that is not shown
// can still count as visible. A title that is not found counts as not visible.
bool row_visible(const char *title, int nth = 0)
{
    GtkWidget *row = NULL;
    row_control(title, nth, &row);
    return row && gtk_widget_get_visible(row);
}

/* The stack of the three pages (drop-downs hold stacks of their own). */
GtkStack *pages_stack(void)
{
    std::vector<GtkWidget *> all;
    collect_widgets(GTK_WIDGET(settings_window_get()), all);
    // A stack without a page of that name gives NULL here, which tells the page stack from the
    // others.
    for (GtkWidget *w : all)
        if (GTK_IS_STACK(w) && gtk_stack_get_child_by_name(GTK_STACK(w), "security"))
            return GTK_STACK(w);
    return NULL;
}

bool is_alert(GtkWidget *w)
{
    return GTK_IS_MESSAGE_DIALOG(w);
}

/* The alert dialog over the Settings or main window, if one is open. */
GtkDialog *open_alert(void)
{
    GtkWidget *alert = find_toplevel(is_alert, false);
    return alert ? GTK_DIALOG(alert) : NULL;
}

std::string alert_text(GtkDialog *dialog)
{
    // The "text" property is the dialog's primary text; a secondary text is not part of it.
    return string_property(GTK_WIDGET(dialog), "text");
}

// Gives each test an AppWindow holding the default settings, an empty tab list, a bare parent
// window and no settings.ini. The tests then drive the Settings window and compare three things:
// the control, the field in app and the text in the file. TearDown also has to cope with tests
// that closed the window themselves or left an alert open.
class SettingsWindowTest : public ::testing::Test {
protected:
    AppWindow app = {};
    std::string path;

    void SetUp() override
    {
        gtk_init();
        g_autofree char *p = settings_file_path();
        path = p;
        // A file left from before would make file_exists() and value() report something this test
        // did not write. The result is ignored, as there may be no file.
        g_remove(path.c_str());
        settings_defaults(&app);
        app_view_host_init(&app);
        // The array has no free function, so TearDown frees each view and its path itself before
        // it drops the array.
        app.tabs = g_ptr_array_new();
        app.window = GTK_WINDOW(gtk_window_new());
    }
    void TearDown() override
    {
        // Some tests end with their alert still open. It goes before the windows below it, and
        // must not be found by open_alert() in the next test.
        if (GtkDialog *alert = open_alert())
            gtk_window_destroy(GTK_WINDOW(alert));
        // Destroying the window makes settings_window_get() return NULL, so a test that closed it
        // is not followed by a second destroy.
        if (settings_window_get())
            gtk_window_destroy(settings_window_get());
        gtk_window_destroy(app.window);
        for (guint i = 0; i < app.tabs->len; i++) {
            DocView *view = (DocView *)g_ptr_array_index(app.tabs, i);
            // The path came from g_strdup and the view from new, hence the two ways of freeing. A
            // tab without a file has a NULL path, which g_free accepts.
            g_free(view->path);
            delete view;
        }
        g_ptr_array_unref(app.tabs);
        g_free(app.canvas_bg_image);
        // Still NULL when no restart was granted, which g_strfreev accepts.
        g_strfreev(app.relaunch_argv);
        // Whatever is still queued on the main loop runs now, while app exists, and not in a later
        // test.
        run_pending_events();
        /* Later tests of this process see no trace of these. */
        g_remove(path.c_str());
        theme_set_preference(0);
    }

    // Adds a bare record without widgets or a loaded document: only the path and the modified flag
    // are set. A NULL file makes a tab without a path. TearDown frees the view.
    void add_tab(const char *file, bool modified)
    {
        DocView *view = new DocView();
        view->path = file ? g_strdup(file) : NULL;
        view->annots_modified = modified;
        g_ptr_array_add(app.tabs, view);
    }
    bool file_exists() { return g_file_test(path.c_str(), G_FILE_TEST_EXISTS); }
    // Reads the file from disk on each call, so it shows what was really written. The two
    // placeholder texts keep a missing file apart from a missing key in a failure message.
    std::string value(const char *group, const char *key)
    {
        g_autoptr(GKeyFile) kf = g_key_file_new();
        if (!g_key_file_load_from_file(kf, path.c_str(), G_KEY_FILE_NONE, NULL))
            return "<no file>";
        // Gives the raw text as it stands in the file, with escapes left in: one backslash in a
        // setting is read here as two.
        g_autofree char *v = g_key_file_get_value(kf, group, key, NULL);
        return v ? v : "<no key>";
    }
};

TEST_F(SettingsWindowTest, BuildingAndReopeningWritesNoFile)
{
    // Set before the window is built and away from the defaults, so a control that ignored its
    // field would show.
    app.low_memory_mode = 1;
    app.canvas_bg = 2;
    app.theme = 2;
    settings_window_open(&app);
    ASSERT_NE(settings_window_get(), nullptr);
    EXPECT_STREQ(gtk_window_get_title(settings_window_get()), "Settings");
    EXPECT_EQ(gtk_window_get_transient_for(settings_window_get()), app.window);
    /* The controls show the values they were built from. */
    EXPECT_TRUE(gtk_switch_get_active(GTK_SWITCH(row_control("Save memory on long documents"))));
    EXPECT_EQ(gtk_drop_down_get_selected(GTK_DROP_DOWN(row_control("Theme"))), 2u);
    EXPECT_EQ(gtk_drop_down_get_selected(GTK_DROP_DOWN(row_control("Background"))), 2u);
    GtkWindow *first = settings_window_get();
    settings_window_show(&app);
    EXPECT_EQ(settings_window_get(), first) << "a second window was built";
    gtk_window_destroy(first);
    EXPECT_EQ(settings_window_get(), nullptr);
    settings_window_open(&app);
    // One check at the end covers both builds and the show in between, since SetUp removed the
    // file.
    EXPECT_FALSE(file_exists()) << "building the Settings window wrote settings.ini";
}

/* Each control, changed like a user would, changes its field and is found
 * in settings.ini at once. */
TEST_F(SettingsWindowTest, EveryControlAppliesAndWritesAtOnce)
{
    settings_window_open(&app);
    struct DropCase {
        const char *title;
        guint index;
        const char *group, *key, *expected;
    } drops[] = {
        {"Zoom", 1, "General", "open_zoom", "fit-page"},
        {"Page layout", 1, "General", "open_continuous", "false"},
        {"Language", 1, "General", "language", "it"},
        {"Theme", 2, "Personalization", "theme", "dark"},
        {"Image placement", 1, "Personalization", "canvas_bg_fit", "tile"},
        {"Background", 1, "Personalization", "canvas_bg", "color"},
    };
    // All cases run in one window, one after the other. "Image placement" is changed while
    // Background is still at 0 and its row is hidden: a hidden control applies as well.
    for (const auto &c : drops) {
        // Without the file from the case before, the expected text can only come from a write made
        // by this change.
        g_remove(path.c_str());
        GtkWidget *dd = row_control(c.title);
        ASSERT_TRUE(GTK_IS_DROP_DOWN(dd)) << c.title;
        // The drop-down notifies only when the selection really changes, so each index in the
        // table has to differ from the one selected at the start.
        gtk_drop_down_set_selected(GTK_DROP_DOWN(dd), c.index);
        EXPECT_EQ(value(c.group, c.key), c.expected) << c.title;
    }
    // Checked after the loop, so a later change that reset an earlier field would be noticed.
    EXPECT_EQ(app.open_zoom, 1);
    EXPECT_EQ(app.open_continuous, 0);
    EXPECT_STREQ(app.language, "it");
    EXPECT_EQ(app.theme, 2);
    EXPECT_EQ(app.canvas_bg_fit, 1);
    EXPECT_EQ(app.canvas_bg, 1);

    struct SwitchCase {
        const char *title;
        // Points into the fixture's app, so the loop can read the field before and after the
        // switch is moved.
        int32_t *field;
        const char *group, *key;
    } switches[] = {
        {"Rewrite the file if saving fails", &app.safe_rewrite_on_save_failure, "General",
         "safe_rewrite_on_save_failure"},
        {"Save memory on long documents", &app.low_memory_mode, "General", "low_memory_mode"},
        {"Parallax", &app.canvas_bg_parallax, "Personalization", "canvas_bg_parallax"},
        {"Undercover", &app.undercover_default, "Security", "undercover_default"},
        {"Check digital signatures", &app.verify_signatures_on_open, "Security",
         "verify_signatures_on_open"},
        {"Follow links within the document", &app.link_allow_internal, "Security",
         "link_allow_internal"},
    };
    for (const auto &c : switches) {
        g_remove(path.c_str());
        GtkWidget *sw = row_control(c.title);
        ASSERT_TRUE(GTK_IS_SWITCH(sw)) << c.title;
        // The switch is flipped from whatever the default is, so the table need not name it. A
        // field at 0 must become 1 and read "true" in the file; one at 1 must become 0 and read
        // "false".
        int32_t before = *c.field;
        gtk_switch_set_active(GTK_SWITCH(sw), !before);
        EXPECT_EQ(*c.field, !before) << c.title;
        EXPECT_EQ(value(c.group, c.key), before ? "false" : "true") << c.title;
    }

    g_remove(path.c_str());
    GtkWidget *radius = row_control("Corner radius (px)");
    ASSERT_TRUE(GTK_IS_SPIN_BUTTON(radius));
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(radius), 7);
    EXPECT_DOUBLE_EQ(app.sel_corner_radius, 7.0);
    EXPECT_EQ(value("Personalization", "sel_corner_radius"), "7");
}

TEST_F(SettingsWindowTest, ColorButtonsApplyWhenAColorIsChosen)
{
    settings_window_open(&app);
    // Two rows share the title "Color"; the dialog titles checked below confirm that the first is
    // the selection's and the second the background's.
    GtkWidget *sel = row_control("Color", 0);
    GtkWidget *bg = row_control("Color", 1);
    ASSERT_TRUE(GTK_IS_COLOR_BUTTON(sel));
    ASSERT_TRUE(GTK_IS_COLOR_BUTTON(bg));
    EXPECT_TRUE(gtk_color_chooser_get_use_alpha(GTK_COLOR_CHOOSER(sel)));
    EXPECT_FALSE(gtk_color_chooser_get_use_alpha(GTK_COLOR_CHOOSER(bg)));
    EXPECT_STREQ(gtk_color_button_get_title(GTK_COLOR_BUTTON(sel)), "Selection color");
    EXPECT_STREQ(gtk_color_button_get_title(GTK_COLOR_BUTTON(bg)), "Background color");

    /* The user's choice arrives as "color-set". */
    GdkRGBA pick = {0.25, 0.5, 0.75, 0.5};
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(sel), &pick);
    // Setting the colour from code does not emit the signal, so the test emits it by hand.
    g_signal_emit_by_name(sel, "color-set");
    // 0.5 is exact in binary, so it passes through float and text without rounding.
    EXPECT_FLOAT_EQ(app.sel_color[3], 0.5f);
    EXPECT_EQ(value("Personalization", "sel_color_alpha"), "0.5");

    GdkRGBA bg_pick = {1.0, 0.0, 0.5, 1.0};
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(bg), &bg_pick);
    g_signal_emit_by_name(bg, "color-set");
    EXPECT_FLOAT_EQ(app.canvas_bg_color[0], 1.0f);
    EXPECT_FLOAT_EQ(app.canvas_bg_color[3], 1.0f);
    EXPECT_EQ(value("Personalization", "canvas_bg_color_blue"), "0.5");
}

TEST_F(SettingsWindowTest, RowsFollowLanguageAndBackground)
{
    const char *restart_title = "The new language applies after a restart.";
    settings_window_open(&app);
    EXPECT_FALSE(row_visible(restart_title));
    GtkDropDown *language = GTK_DROP_DOWN(row_control("Language"));
    // Any language other than the one at the start would do; this one is only compared with the
    // start language.
    gtk_drop_down_set_selected(language, 2);
    EXPECT_TRUE(row_visible(restart_title));
    gtk_drop_down_set_selected(language, 0);
    EXPECT_FALSE(row_visible(restart_title)) << "back to the start language";
    EXPECT_STREQ(app.language, "");

    /* Background: colour row for "Color"; image rows for "Image", which
     * may be chosen before any picture. */
    GtkDropDown *background = GTK_DROP_DOWN(row_control("Background"));
    struct {
        guint index;
        bool color, image;
    } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}};
    // The first case selects what is already selected and so checks the rows as built. The next
    // two move on within the same window, so index 2 must also hide the colour row that index 1
    // showed.
    for (const auto &c : cases) {
        gtk_drop_down_set_selected(background, c.index);
        EXPECT_EQ(row_visible("Color", 1), c.color) << c.index;
        for (const char *title : {"Image", "Image placement", "Parallax"})
            EXPECT_EQ(row_visible(title), c.image) << title << " " << c.index;
    }
    // The loop ended on "Image" with no picture chosen: the mode is stored and the picture's key
    // is left out.
    EXPECT_EQ(value("Personalization", "canvas_bg"), "image");
    EXPECT_EQ(value("Personalization", "canvas_bg_image"), "<no key>");
    GtkWidget *image_button = row_control("Image");
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(gtk_button_get_child(GTK_BUTTON(image_button)))),
                 "Choose...");
}

TEST_F(SettingsWindowTest, ChosenPictureBecomesTheBackground)
{
    settings_window_open(&app);
    // Stands for a picture loaded earlier. It is a heap copy because the call below has to drop
    // it.
    app.canvas_bg_loaded_path = g_strdup("/old/picture.png");
    int32_t generation = app.canvas_bg_generation;
    /* "\\" is an ordinary file-name character here. */
    settings_on_background_image_chosen(&app, "/pictures/a\\b.png");
    EXPECT_EQ(app.canvas_bg, 2);
    EXPECT_STREQ(app.canvas_bg_image, "/pictures/a\\b.png");
    EXPECT_EQ(app.canvas_bg_loaded_path, nullptr) << "the loaded picture was not dropped";
    EXPECT_GT(app.canvas_bg_generation, generation);
    // The choice came through a direct call and not through the drop-down, so this checks that the
    // controls follow the fields.
    EXPECT_EQ(gtk_drop_down_get_selected(GTK_DROP_DOWN(row_control("Background"))), 2u);
    GtkWidget *button = row_control("Image");
    // The button shows only what follows the last slash; the backslash stays part of the name. The
    // full path is in the tooltip.
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(gtk_button_get_child(GTK_BUTTON(button)))),
                 "a\\b.png");
    EXPECT_STREQ(gtk_widget_get_tooltip_text(button), "/pictures/a\\b.png");
    EXPECT_TRUE(row_visible("Image placement"));
    EXPECT_EQ(value("Personalization", "canvas_bg"), "image");
    // Key files escape a backslash by doubling it. The four in this literal are two in the file,
    // for the one in the path.
    EXPECT_EQ(value("Personalization", "canvas_bg_image"), "/pictures/a\\\\b.png");
}

TEST_F(SettingsWindowTest, RestoreDefaultsAsksThenRestoresAndKeepsThePage)
{
    settings_window_open(&app);
    gtk_switch_set_active(GTK_SWITCH(row_control("Save memory on long documents")), TRUE);
    gtk_drop_down_set_selected(GTK_DROP_DOWN(row_control("Language")), 1);
    settings_on_background_image_chosen(&app, "/pictures/p.png");
    GtkStack *stack = pages_stack();
    ASSERT_NE(stack, nullptr);
    // A page is chosen by name so that the check after the rebuild has something to compare with.
    gtk_stack_set_visible_child_name(stack, "appearance");

    /* Cancel changes nothing. */
    settings_restore_defaults_prompt(&app);
    GtkDialog *alert = open_alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert_text(alert), "Restore the default settings?");
    // Response 0 is Cancel and 1 confirms, as the second round shows.
    gtk_dialog_response(alert, 0);
    EXPECT_EQ(app.low_memory_mode, 1);

    settings_restore_defaults_prompt(&app);
    alert = open_alert();
    ASSERT_NE(alert, nullptr);
    gtk_dialog_response(alert, 1);
    EXPECT_EQ(app.low_memory_mode, 0);
    EXPECT_STREQ(app.language, "");
    EXPECT_EQ(app.canvas_bg_image, nullptr);
    EXPECT_EQ(app.canvas_bg, 0);
    EXPECT_EQ(value("General", "low_memory_mode"), "false");
    EXPECT_EQ(value("Personalization", "canvas_bg_image"), "<no key>");
    /* Rebuilt from the defaults, on the page that was shown. */
    EXPECT_FALSE(gtk_switch_get_active(GTK_SWITCH(row_control("Save memory on long documents"))));
    EXPECT_FALSE(row_visible("Image"));
    ASSERT_NE(pages_stack(), nullptr);
    // The stack is looked up again: the pointer taken before the restore may belong to widgets
    // that the rebuild replaced.
    EXPECT_STREQ(gtk_stack_get_visible_child_name(pages_stack()), "appearance");

    /* An answer that comes after the window closed does nothing. */
    app.low_memory_mode = 1;
    // With the field at 1 and the file gone, either a restore or a write would show below.
    g_remove(path.c_str());
    gtk_window_destroy(settings_window_get());
    settings_restore_defaults_apply(&app);
    EXPECT_EQ(app.low_memory_mode, 1);
    EXPECT_FALSE(file_exists());
}

TEST_F(SettingsWindowTest, RestartNowRefusedWithUnsavedChanges)
{
    // The unsaved document is the second of two, so looking at the first tab alone would not be
    // enough to refuse.
    add_tab("/docs/one.pdf", false);
    add_tab("/docs/two.pdf", true);
    settings_window_open(&app);
    settings_restart_now(&app);
    EXPECT_EQ(app.relaunch_argv, nullptr);
    GtkDialog *alert = open_alert();
    ASSERT_NE(alert, nullptr) << "no refusal shown";
    EXPECT_EQ(alert_text(alert), "Some documents have unsaved changes");
}

TEST_F(SettingsWindowTest, RestartNowListsTheOpenDocuments)
{
    add_tab("/docs/one.pdf", false);
    add_tab(NULL, false);
    add_tab("/docs/two.pdf", false);
    settings_window_open(&app);
    settings_restart_now(&app);
    ASSERT_NE(app.relaunch_argv, nullptr);
    // Three tabs give two entries: the one without a path is left out and the others keep their
    // tab order.
    ASSERT_EQ(g_strv_length(app.relaunch_argv), 2u);
    EXPECT_STREQ(app.relaunch_argv[0], "/docs/one.pdf");
    EXPECT_STREQ(app.relaunch_argv[1], "/docs/two.pdf");
    EXPECT_EQ(open_alert(), nullptr);
}

/* ---- the restart hands over to a new process ---- */

gboolean name_has_owner(const char *name)
{
    const char *address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address)
        return FALSE;
    /* A connection of its own: the answer cannot be ordered behind messages
     * still queued on the application's connection. */
    g_autoptr(GDBusConnection) bus = g_dbus_connection_new_for_address_sync(
        address,
        (GDBusConnectionFlags)(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        NULL, NULL, NULL);
    // A failed connection reads as "no owner". The test also expects TRUE while the application
    // runs, which shows that the query does get through.
    if (!bus)
        return FALSE;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        -1, NULL, NULL);
    gboolean owned = FALSE;
    if (reply)
        g_variant_get(reply, "(b)", &owned);
    return owned;
}

// app_run takes handlers for open and shutdown too; this test needs nothing from either.
void restart_on_open(GApplication *, GFile **, int, const char *, gpointer) {}
void restart_on_shutdown(GApplication *, gpointer) {}

TEST(SettingsRestart, TheApplicationNameIsFreeWhenTheRunEnds)
{
    if (!g_getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "no session bus";
    // With the name already owned elsewhere, the run below could not become the owner and its
    // result would say nothing.
    ASSERT_FALSE(name_has_owner(APP_ID)) << "another instance is running";
    AppWindow app = {};
    app.tabs = g_ptr_array_new();
    DocView *view = new DocView();
    view->path = g_strdup("/docs/one.pdf");
    g_ptr_array_add(app.tabs, view);

    gboolean owned_while_running = FALSE;
    // Runs inside the application's activation, the moment at which it should own the name. The
    // only tab has no unsaved changes, so the restart is granted and not refused with an alert.
    std::function<void()> on_activate = [&] {
        owned_while_running = name_has_owner(APP_ID);
        settings_restart_now(&app);
    };
    // argv needs writable strings, hence the array in place of a literal.
    char arg0[] = "zuzodezur";
    char *argv[] = {arg0, NULL};
    /* The callbacks get the activate function in place of the application record. */
    int status = app_run(1, argv, (AppWindow *)&on_activate, G_CALLBACK(fixture_run_function),
                         G_CALLBACK(restart_on_open), G_CALLBACK(restart_on_shutdown), 0);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(owned_while_running);
    ASSERT_NE(app.relaunch_argv, nullptr);
    /* main() starts the new process right here: it must find the name free,
     * or it would hand its files to this ending instance. */
    EXPECT_FALSE(name_has_owner(APP_ID));

    // This test has no fixture, so it frees the argument list, the path, the view and the array
    // itself.
    g_strfreev(app.relaunch_argv);
    g_free(view->path);
    delete view;
    g_ptr_array_unref(app.tabs);
}

} // namespace
