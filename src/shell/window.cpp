#include "shell/window.h"

#include <stdlib.h>

#include "canvas/docview.h"
#include "canvas/zoom.h"
#include "shell/app.h"
#include "shell/tabs.h"

static void error_bar_on_response(GtkInfoBar *, int, gpointer user_data)
{
    app_hide_error((AppWindow *)user_data);
}

/* Enter in the page entry: go to that page (counted from 1) of the tab. */
static void page_entry_on_activate(GtkEntry *entry, gpointer user_data)
{
    AppWindow *app = (AppWindow *)user_data;
    DocView *view = app_current_view(app);
    if (!view || !view->loaded)
        return;
    const char *text = gtk_editable_get_text(GTK_EDITABLE(entry));
    char *end = NULL;
    long number = strtol(text, &end, 10);
    if (end == text || number < 1 || number > view->page_count)
        return;
    docview_goto(view, (int32_t)(number - 1), 0);
}

static GtkWidget *error_bar_new(AppWindow *app)
{
    GtkWidget *bar = gtk_info_bar_new();
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_ERROR);
    gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar), TRUE);
    GtkWidget *label = gtk_label_new("");
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_widget_set_hexpand(label, TRUE);
    gtk_info_bar_add_child(GTK_INFO_BAR(bar), label);
    g_signal_connect(bar, "response", G_CALLBACK(error_bar_on_response), app);
    gtk_widget_set_visible(bar, FALSE);
    app->error_bar = bar;
    app->error_label = label;
    return bar;
}

static GtkWidget *status_row_new(AppWindow *app)
{
    GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_set_margin_start(row, 6);
    gtk_widget_set_margin_end(row, 6);
    gtk_widget_set_margin_top(row, 2);
    gtk_widget_set_margin_bottom(row, 2);

    GtkWidget *loading = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(loading), 0);
    gtk_widget_set_hexpand(loading, TRUE);
    gtk_widget_set_visible(loading, FALSE);
    app->loading_label = loading;

    GtkWidget *spacer = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_hexpand(spacer, TRUE);

    GtkWidget *entry = gtk_entry_new();
    gtk_editable_set_width_chars(GTK_EDITABLE(entry), 5);
    gtk_entry_set_alignment(GTK_ENTRY(entry), 1.0f);
    gtk_widget_set_sensitive(entry, FALSE);
    g_signal_connect(entry, "activate", G_CALLBACK(page_entry_on_activate), app);
    app->page_entry = entry;

    app->page_count_label = gtk_label_new("");
    app->zoom_label = gtk_label_new("");

    gtk_box_append(GTK_BOX(row), loading);
    gtk_box_append(GTK_BOX(row), spacer);
    gtk_box_append(GTK_BOX(row), entry);
    gtk_box_append(GTK_BOX(row), app->page_count_label);
    gtk_box_append(GTK_BOX(row), app->zoom_label);
    app->status_bar = row;
    return row;
}

/* The window goes before the record: its widgets must not be reached through
 * the record or the views once it is destroyed (its children are gone by the
 * time "destroy" runs). */
static void window_on_destroy(GtkWidget *, gpointer user_data)
{
    AppWindow *app = (AppWindow *)user_data;
    for (guint i = 0; app->tabs && i < app->tabs->len; i++) {
        DocView *view = (DocView *)g_ptr_array_index(app->tabs, i);
        view->canvas = NULL;
        view->hit_strip = NULL;
        view->tab_label = NULL;
    }
    app->notebook = NULL;
    app->error_bar = app->error_label = NULL;
    app->loading_label = NULL;
    app->page_entry = app->page_count_label = app->zoom_label = NULL;
    app->status_bar = app->main_box = NULL;
    app->window = NULL;
}

void app_build_window(AppWindow *app)
{
    GApplication *application = g_application_get_default();
    GtkWidget *window = gtk_application_window_new(GTK_APPLICATION(application));
    gtk_window_set_title(GTK_WINDOW(window), app_version_string());
    app->default_width = 1100;
    gtk_window_set_default_size(GTK_WINDOW(window), app->default_width, 760);
    g_object_set_data(G_OBJECT(window), "app", app);
    app->window = GTK_WINDOW(window);
    g_signal_connect(window, "destroy", G_CALLBACK(window_on_destroy), app);

    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    app->main_box = box;
    gtk_box_append(GTK_BOX(box), error_bar_new(app));

    GtkWidget *notebook = gtk_notebook_new();
    gtk_notebook_set_scrollable(GTK_NOTEBOOK(notebook), TRUE);
    gtk_widget_set_vexpand(notebook, TRUE);
    app->notebook = GTK_NOTEBOOK(notebook);
    g_signal_connect_after(notebook, "switch-page", G_CALLBACK(app_on_switch_page), app);
    gtk_box_append(GTK_BOX(box), notebook);

    gtk_box_append(GTK_BOX(box), status_row_new(app));
    gtk_window_set_child(GTK_WINDOW(window), box);
}
