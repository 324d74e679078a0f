/*
 * Builds the status bar once, as groups of widgets in a priority bar, and handles the one control
 * that takes typed input, the page entry. The buttons hold no logic of their own: each is tied to
 * a command name. Widgets that change later are left in AppWindow fields, through which other code
 * updates them. The page entry runs in a loop: a click starts editing, the end of editing parses
 * the text and may move the view, and the labels are then written again from the app's state.
 */
#include "shell/status_row.h"

#include "canvas/docview.h"
#include "canvas/navigate.h"
#include "canvas/layout.h"
#include "canvas/zoom.h"
#include "common/text.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/menus.h"
#include "shell/widgets/priority_bar.h"

/* The page entry: a click starts editing, leaving it goes to the page typed
 * (an invalid entry changes nothing; the labels show the page again). */
static void page_entry_on_pressed(GtkGestureClick *, int, double, double, gpointer data)
{
    // Without a current view there is no page to go to, so the click does nothing.
    AppWindow *app = (AppWindow *)data;
    if (app_current_view(app) && app->page_entry && GTK_IS_EDITABLE_LABEL(app->page_entry))
        gtk_editable_label_start_editing(GTK_EDITABLE_LABEL(app->page_entry));
}

// Runs on each change of the label's "editing" property, so both when editing starts and when it
// ends; only the end is acted on.
static void page_entry_on_commit(GObject *label, GParamSpec *, gpointer data)
{
    AppWindow *app = (AppWindow *)data;
    if (gtk_editable_label_get_editing(GTK_EDITABLE_LABEL(label)))
        return;
    // Looked up now rather than when the click came, since the current tab can change while the
    // entry is being edited.
    DocView *view = app_current_view(app);
    int32_t page;
    // The order of the tests matters: page_count is read only from a loaded view, and page is set
    // for docview_goto only when the parse succeeds.
    if (view && view->loaded &&
        zoom_parse_page_number(gtk_editable_get_text(GTK_EDITABLE(label)), view->page_count,
                               &page))
        docview_goto(view, page, 0);
    // Runs on failure too: the label still shows what was typed, and this puts the real page back.
    app_update_page_labels(app);
}

/* ---- the row ---- */

static GtkWidget *status_button(const char *icon, const char *tooltip, const char *command)
{
    // Starts insensitive, as no document is open when the row is built; code that tracks the
    // document has to enable it through its AppWindow field.
    GtkWidget *button = ui_icon_button(icon, tooltip);
    gtk_widget_set_sensitive(button, FALSE);
    commands_connect_button(button, command);
    return button;
}

// A label for figures, greyed until there is a document to describe.
static GtkWidget *mono_label(const char *text)
{
    GtkWidget *label = gtk_label_new(text);
    gtk_widget_add_css_class(label, "mono-data");
    gtk_widget_set_sensitive(label, FALSE);
    return label;
}

// The signal handlers keep app as a bare pointer and the AppWindow fields take no reference, so
// app must outlive the row, and the fields are valid only while the row exists.
GtkWidget *status_row_new(AppWindow *app)
{
    GtkWidget *row = priority_bar_new(6);
    PriorityBar *bar = PRIORITY_BAR(row);

    GtkWidget *outline = ui_toggle_icon_button("toc-toggle", _("Show/hide the document outline"));
    gtk_widget_set_sensitive(outline, FALSE);
    app->outline_toggle = outline;
    priority_bar_add(bar, outline, PRIORITY_START, 3);

    GtkWidget *nav = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    app->prev_page_button = status_button("nav-prev-page", _("Previous page (Page Up)"),
                                          "prev-page");
    GtkWidget *page_box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    GtkWidget *entry = gtk_editable_label_new("-");
    // Right-aligned, so that the number stays next to the "/ count" label whatever its length.
    gtk_editable_set_alignment(GTK_EDITABLE(entry), 1.0f);
    gtk_widget_add_css_class(entry, "mono-data");
    gtk_widget_add_css_class(entry, "page-entry");
    gtk_widget_set_tooltip_text(entry, _("Click to go to a specific page"));
    gtk_widget_set_sensitive(entry, FALSE);
    GtkGesture *click = gtk_gesture_click_new();
    // Editing starts on release, once the click is complete. The widget takes ownership of the
    // gesture, so it is not unreferenced here.
    g_signal_connect(click, "released", G_CALLBACK(page_entry_on_pressed), app);
    gtk_widget_add_controller(entry, GTK_EVENT_CONTROLLER(click));
    g_signal_connect(entry, "notify::editing", G_CALLBACK(page_entry_on_commit), app);
    app->page_entry = entry;
    app->page_count_label = mono_label("/ -");
    gtk_box_append(GTK_BOX(page_box), entry);
    gtk_box_append(GTK_BOX(page_box), app->page_count_label);
    app->next_page_button = status_button("nav-next-page", _("Next page (Page Down)"),
                                          "next-page");
    gtk_box_append(GTK_BOX(nav), app->prev_page_button);
    gtk_box_append(GTK_BOX(nav), page_box);
    gtk_box_append(GTK_BOX(nav), app->next_page_button);
    priority_bar_add(bar, nav, PRIORITY_START, 1);

    GtkWidget *zoom = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    app->zoom_in_button = status_button("ui-zoom-in", _("Zoom in (Ctrl+scroll)"),
                                        "zoom-in");
    app->zoom_label = mono_label("--%");
    // Reserves five characters, enough for "1000%", so that the buttons on either side keep their
    // places as the figure changes.
    gtk_label_set_width_chars(GTK_LABEL(app->zoom_label), 5);
    app->zoom_out_button = status_button("ui-zoom-out", _("Zoom out (Ctrl+scroll)"),
                                         "zoom-out");
    gtk_box_append(GTK_BOX(zoom), app->zoom_in_button);
    gtk_box_append(GTK_BOX(zoom), app->zoom_label);
    gtk_box_append(GTK_BOX(zoom), app->zoom_out_button);
    priority_bar_add(bar, zoom, PRIORITY_END, 2);
    // Added with the same side and number as the zoom group it belongs to.
    priority_bar_add(bar, gtk_separator_new(GTK_ORIENTATION_VERTICAL), PRIORITY_END, 2);

    GtkWidget *fit = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    app->fit_page_button =
        status_button("fit-page", _("Fit Page"), "fit-page");
    app->fit_width_button =
        status_button("fit-width", _("Fit Width"), "fit-width");
    gtk_box_append(GTK_BOX(fit), app->fit_page_button);
    gtk_box_append(GTK_BOX(fit), app->fit_width_button);
    priority_bar_add(bar, fit, PRIORITY_END, 3);

    // Hidden while empty; whoever sets its text must also make it visible.
    GtkWidget *loading = gtk_label_new("");
    gtk_widget_add_css_class(loading, "mono-data");
    gtk_widget_set_visible(loading, FALSE);
    app->loading_label = loading;
    priority_bar_add(bar, loading, PRIORITY_CENTER, 0);

    GtkWidget *action_bar = gtk_action_bar_new();
    gtk_widget_add_css_class(action_bar, "status-bar");
    gtk_action_bar_set_center_widget(GTK_ACTION_BAR(action_bar), row);
    app->status_bar = action_bar;
    return action_bar;
}
