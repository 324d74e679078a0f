/* The platform layer on a display: window.ini written when the main window
 * closes and applied when it is made again, the theme preference setting
 * the toolkit's dark switch, and the error text readable on both variants. */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <glib/gstdio.h>
#include <math.h>

#include <vector>

#include "shell/platform/gtk_compat.h"
#include "shell/platform/platform.h"
/* After gtest and GTK: Xlib's macros (None, Bool ...) would break them. */
#include "gui/gui_support.h"

static void run_until_mapped(GtkWidget *window)
{
    for (int i = 0; i < 400 && !gtk_widget_get_mapped(window); i++)
        g_main_context_iteration(NULL, FALSE), g_usleep(5000);
    for (int i = 0; i < 20; i++)
        g_main_context_iteration(NULL, FALSE);
}

TEST(Geometry, SavedOnCloseAndRestored)
{
    ASSERT_TRUE(gtk_init_for_test()) << "no display for GTK";
    g_autofree char *path = window_geometry_path();
    g_unlink(path);

    // No window.ini: the default size stays; a close writes the file.
    GtkWidget *window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
    window_restore_geometry(GTK_WINDOW(window));
    gtk_window_present(GTK_WINDOW(window));
    run_until_mapped(window);
    gtk_window_close(GTK_WINDOW(window));
    GKeyFile *file = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(file, path, G_KEY_FILE_NONE, NULL));
    WindowGeometry saved = {};
    ASSERT_TRUE(window_geometry_read(file, &saved));
    EXPECT_EQ(640, saved.width);
    EXPECT_EQ(480, saved.height);
    EXPECT_EQ(0, saved.maximized);
    g_key_file_free(file);

    // A saved size applies after the default one; one larger than the
    // screen shrinks to its work area.
    struct {
        WindowGeometry stored;
        int width, height;
    } cases[] = {{{40, 30, 700, 500, 0}, 700, 500}, {{0, 0, 9000, 9000, 0}, 0, 0}};
    for (auto c : cases) {
        g_autofree char *data = window_geometry_to_data(&c.stored);
        ASSERT_TRUE(g_file_set_contents(path, data, -1, NULL));
        window = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
        window_restore_geometry(GTK_WINDOW(window));
        int width = 0, height = 0;
        gtk_window_get_default_size(GTK_WINDOW(window), &width, &height);
        if (c.width) {
            EXPECT_EQ(c.width, width);
            EXPECT_EQ(c.height, height);
        } else {
            GdkRectangle area = {};
            GListModel *monitors = gdk_display_get_monitors(gdk_display_get_default());
            GdkMonitor *monitor = GDK_MONITOR(g_list_model_get_item(monitors, 0));
            gdk_monitor_get_geometry(monitor, &area);
            g_object_unref(monitor);
            EXPECT_LE(width, area.width);
            EXPECT_LE(height, area.height);
            EXPECT_GT(width, 0);
        }
        gtk_window_destroy(GTK_WINDOW(window));
    }

    // On X11 the position comes back too (no window manager moves it here).
    WindowGeometry placed = {40, 30, 300, 200, 0};
    g_autofree char *data = window_geometry_to_data(&placed);
    ASSERT_TRUE(g_file_set_contents(path, data, -1, NULL));
    window = gtk_window_new();
    window_restore_geometry(GTK_WINDOW(window));
    gtk_window_present(GTK_WINDOW(window));
    run_until_mapped(window);
    gtk_window_close(GTK_WINDOW(window));
    file = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(file, path, G_KEY_FILE_NONE, NULL));
    ASSERT_TRUE(window_geometry_read(file, &saved));
    g_key_file_free(file);
    EXPECT_EQ(300, saved.width);
    if (g_strcmp0(G_OBJECT_TYPE_NAME(gdk_display_get_default()), "GdkX11Display") == 0) {
        EXPECT_EQ(40, saved.x);
        EXPECT_EQ(30, saved.y);
    }
    g_unlink(path);
}

TEST(Theme, PreferenceSetsTheToolkitSwitch)
{
    ASSERT_TRUE(gtk_init_for_test()) << "no display for GTK";
    g_autofree char *saved = g_strdup(g_getenv(THEME_OVERRIDE_ENV));
    ThemeState saved_state = theme_state;
    GtkSettings *settings = gtk_settings_get_default();
    auto prefer_dark = [settings]() {
        gboolean dark = FALSE;
        g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, NULL);
        return dark;
    };

    g_setenv(THEME_OVERRIDE_ENV, "1", TRUE);
    theme_state = {};
    // The first call applies, even when it matches the stored value.
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, NULL);
    theme_set_preference(1);
    EXPECT_FALSE(prefer_dark()) << "light wins over a dark desktop";
    theme_set_preference(0);
    EXPECT_TRUE(prefer_dark());
    EXPECT_EQ(1, theme_state.dark);
    g_setenv(THEME_OVERRIDE_ENV, "0", TRUE);
    theme_set_preference(2);
    EXPECT_TRUE(prefer_dark());
    theme_set_preference(0);
    EXPECT_FALSE(prefer_dark());

    theme_state = saved_state;
    if (saved)
        g_setenv(THEME_OVERRIDE_ENV, saved, TRUE);
    else
        g_unsetenv(THEME_OVERRIDE_ENV);
}

/* WCAG's relative luminance of a colour. */
static double luminance(const GdkRGBA &c)
{
    auto linear = [](double v) {
        return v <= 0.03928 ? v / 12.92 : pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
}

/* The error line of a dialog reads on the window's background in both
 * variants of the theme: at least the 4.5:1 contrast of body text. */
TEST(Theme, ErrorTextContrastsWithTheBackgroundLightAndDark)
{
    ASSERT_TRUE(gtk_init_for_test()) << "no display for GTK";
    ui_install_css(gdk_display_get_default());
    GtkSettings *settings = gtk_settings_get_default();
    gboolean was_dark = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &was_dark, NULL);
    GtkWidget *window = gtk_window_new();
    GtkWidget *label = gtk_label_new("The password can't be empty.");
    gtk_widget_add_css_class(label, "error-text");
    gtk_window_set_child(GTK_WINDOW(window), label);
    gtk_window_present(GTK_WINDOW(window));
    run_until_mapped(window);
    for (gboolean dark : {0, 1}) {
        g_object_set(settings, "gtk-application-prefer-dark-theme", dark, NULL);
        for (int i = 0; i < 20; i++)
            g_main_context_iteration(NULL, FALSE);
        GtkStyleContext *style = gtk_widget_get_style_context(label);
        GdkRGBA text, background;
        gtk_style_context_get_color(style, &text);
        ASSERT_TRUE(gtk_style_context_lookup_color(style, "theme_bg_color", &background));
        double lighter = MAX(luminance(text), luminance(background));
        double darker = MIN(luminance(text), luminance(background));
        EXPECT_GE((lighter + 0.05) / (darker + 0.05), 4.5) << (dark ? "dark" : "light");
        EXPECT_GT(text.red, text.green + 0.2) << "no longer red";
    }
    g_object_set(settings, "gtk-application-prefer-dark-theme", was_dark, NULL);
    gtk_window_destroy(GTK_WINDOW(window));
}

/* The rows of an open drop-down: the check mark of the chosen one keeps a
 * gap from the text of the widest row. */
TEST(Styles, TheCheckMarkOfADropDownRowStandsApartFromItsText)
{
    ASSERT_TRUE(gtk_init_for_test()) << "no display for GTK";
    ui_install_css(gdk_display_get_default());
    const char *items[] = {"Fit width", "Fit page", "100%", NULL};
    GtkWidget *window = gtk_window_new();
    GtkWidget *dropdown = gtk_drop_down_new_from_strings(items);
    gtk_window_set_child(GTK_WINDOW(window), dropdown);
    gtk_window_present(GTK_WINDOW(window));
    run_until_mapped(window);
    gtk_widget_activate(dropdown);
    GtkWidget *label = nullptr, *check = nullptr;
    for (int i = 0; i < 400 && !check; i++) {
        g_main_context_iteration(NULL, FALSE);
        g_usleep(5000);
        std::vector<GtkWidget *> widgets;
        collect_widgets(dropdown, widgets);
        for (GtkWidget *w : widgets)
            if (GTK_IS_IMAGE(w) && gtk_widget_get_mapped(w) &&
                GTK_IS_LABEL(gtk_widget_get_prev_sibling(w)) &&
                !g_strcmp0(gtk_label_get_text(GTK_LABEL(gtk_widget_get_prev_sibling(w))),
                           "Fit width") &&
                gtk_widget_get_width(w) > 0) {
                check = w;
                label = gtk_widget_get_prev_sibling(w);
            }
    }
    ASSERT_NE(check, nullptr) << "no open row with a check mark";
    graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0), label_at, check_at;
    ASSERT_TRUE(gtk_widget_compute_point(label, window, &origin, &label_at));
    ASSERT_TRUE(gtk_widget_compute_point(check, window, &origin, &check_at));
    EXPECT_GE(check_at.x - (label_at.x + gtk_widget_get_width(label)), 6.0);
    /* Closed before the window goes: an open popup holds the pointer and the
     * keyboard. */
    GtkWidget *popup = gtk_widget_get_ancestor(check, GTK_TYPE_POPOVER);
    ASSERT_NE(popup, nullptr);
    gtk_popover_popdown(GTK_POPOVER(popup));
    for (int i = 0; i < 400 && gtk_widget_get_mapped(popup); i++) {
        g_main_context_iteration(NULL, FALSE);
        g_usleep(5000);
    }
    gtk_window_destroy(GTK_WINDOW(window));
}

/* Where a widget lies in the window that holds it. */
static graphene_rect_t bounds_in(GtkWidget *widget, GtkWidget *window)
{
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(widget, window, &bounds))
        bounds = GRAPHENE_RECT_INIT(-1, -1, 0, 0);
    return bounds;
}

/* An alert keeps its text clear of its edges and its buttons in from them,
 * title bar or not, and is sized to its text: a long message and a long name
 * wrap, so that it stays narrower than the window it stands over. */
TEST(Alerts, SizedToTheirTextWithTheThemesMargins)
{
    ASSERT_TRUE(gtk_init_for_test()) << "no display for GTK";
    const char *message = "Editing the source can irreversibly corrupt the PDF document.";
    const char *detail = "A syntax error in an object can make the file unreadable: "
                         "/very/long/folder/name/without/any/space/in/it/at/all/document.pdf";
    for (int parent_width : {1000, 460}) {
        SCOPED_TRACE(parent_width);
        GtkWidget *parent = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(parent), parent_width, 500);
        gtk_window_present(GTK_WINDOW(parent));
        run_until_mapped(parent);
        ASSERT_EQ(gtk_widget_get_width(parent), parent_width);

        const char *buttons[] = {"Cancel", "Continue", nullptr};
        GtkWidget *alert =
            compat_alert_show(GTK_WINDOW(parent), message, detail, buttons, 0, 0, nullptr, nullptr);
        run_until_mapped(alert);
        int width = gtk_widget_get_width(alert), height = gtk_widget_get_height(alert);
        EXPECT_LT(width, parent_width);
        EXPECT_LE(width, 480) << "wider than its text needs";

        GtkWidget *area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(alert));
        GtkWidget *first_text = gtk_widget_get_first_child(area);
        EXPECT_GE(bounds_in(first_text, alert).origin.y, 12) << "text against the top edge";
        GtkWidget *cancel = gtk_dialog_get_widget_for_response(GTK_DIALOG(alert), 0);
        GtkWidget *go_on = gtk_dialog_get_widget_for_response(GTK_DIALOG(alert), 1);
        graphene_rect_t left = bounds_in(cancel, alert), right = bounds_in(go_on, alert);
        if (!gtk_widget_has_css_class(alert, "csd")) {
            EXPECT_GE(left.origin.x, 8) << "buttons against the left edge";
            EXPECT_LE(right.origin.x + right.size.width, width - 8) << "against the right edge";
            EXPECT_LE(left.origin.y + left.size.height, height - 8) << "against the bottom";
        }
        gtk_window_destroy(GTK_WINDOW(alert));
        gtk_window_destroy(GTK_WINDOW(parent));
    }
}
