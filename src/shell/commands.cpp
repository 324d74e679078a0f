#include "shell/commands.h"

#include <stdlib.h>

#include "canvas/docview.h"
#include "canvas/layout.h"
#include "canvas/zoom.h"
#include "shell/app.h"
#include "shell/settings_window.h"
#include "shell/tabs.h"
#include "worker/requests.h"

/* Several commands lead to windows and dialogs that are not built yet (Open,
 * Save As, Print, the folder hand-off, the PDF source window, Optimize,
 * Performance, Keyboard Shortcuts, About). Until they exist their handlers
 * only log the request; each is marked "not built yet" below. */

static AppWindow *app_of(gpointer data)
{
    return (AppWindow *)data;
}

static DocView *loaded_view(AppWindow *app)
{
    DocView *view = app_current_view(app);
    return view && view->loaded ? view : NULL;
}

static void not_built_yet(const char *command)
{
    g_debug("user interaction: %s (not built yet)", command);
}

/* Not built yet: the Save As dialog; the failed save stays reported in the
 * error bar. */
void app_save_as_view(AppWindow *app, DocView *view)
{
    (void)app;
    g_debug("user interaction: save as offered for %s", view && view->path ? view->path : "");
}

void menu_popdown_from(GtkWidget *widget)
{
    GtkWidget *popover = widget ? gtk_widget_get_ancestor(widget, GTK_TYPE_POPOVER) : NULL;
    if (popover)
        gtk_popover_popdown(GTK_POPOVER(popover));
}

void menu_check_item_set(GtkWidget *row, gboolean state)
{
    GtkWidget *icon = (GtkWidget *)g_object_get_data(G_OBJECT(row), "check-icon");
    GtkWidget *indicator = (GtkWidget *)g_object_get_data(G_OBJECT(row), "check-indicator");
    if (icon)
        gtk_widget_set_opacity(icon, state ? 1.0 : 0.0);
    if (indicator) {
        if (state)
            gtk_widget_add_css_class(indicator, "checked");
        else
            gtk_widget_remove_css_class(indicator, "checked");
    }
}

/* ---- header row and error bar ---- */

void header_on_new_tab(GtkButton *, gpointer)
{
    not_built_yet("open dialog");
}

void header_on_save(GtkButton *, gpointer data)
{
    DocView *view = app_current_view(app_of(data));
    g_debug("user interaction: save %s (not built yet)", view && view->path ? view->path : "");
}

void errorbar_on_close(GtkButton *, gpointer data)
{
    app_hide_error(app_of(data));
}

/* ---- File menu ---- */

void filemenu_on_open(GtkButton *button, gpointer data)
{
    menu_popdown_from(GTK_WIDGET(button));
    header_on_new_tab(button, data);
}

void filemenu_on_new_window(GtkButton *button, gpointer data)
{
    menu_popdown_from(GTK_WIDGET(button));
    app_open_new_window(app_of(data), NULL, NULL, 0);
}

void filemenu_on_save_as(GtkButton *button, gpointer data)
{
    menu_popdown_from(GTK_WIDGET(button));
    AppWindow *app = app_of(data);
    DocView *view = loaded_view(app);
    if (view && view->path)
        app_save_as_view(app, view);
}

void filemenu_on_close_tab(GtkButton *button, gpointer data)
{
    menu_popdown_from(GTK_WIDGET(button));
    AppWindow *app = app_of(data);
    DocView *view = app_current_view(app);
    if (view)
        app_confirm_close_tab(app, view);
}

/* No close-request runs, so window.ini is not written. */
void filemenu_on_quit(GtkButton *button, gpointer data)
{
    menu_popdown_from(GTK_WIDGET(button));
    if (!app_confirm_close_window(app_of(data), 1))
        g_application_quit(g_application_get_default());
}

void menu_stack_on_closed(GtkPopover *, gpointer stack)
{
    gtk_stack_set_visible_child_name(GTK_STACK(stack), "main");
}

gboolean menu_stack_on_key(GtkEventControllerKey *, guint keyval, guint, GdkModifierType,
                           gpointer stack)
{
    if (keyval != GDK_KEY_Escape)
        return FALSE;
    const char *page = gtk_stack_get_visible_child_name(GTK_STACK(stack));
    if (!page || g_strcmp0(page, "main") == 0)
        return FALSE;
    gtk_stack_set_visible_child_name(GTK_STACK(stack), "main");
    return TRUE;
}

/* ---- main menu ---- */

void app_print(GtkButton *button, gpointer)
{
    menu_popdown_from(GTK_WIDGET(button));
    not_built_yet("print");
}

void menu_on_fullscreen(GtkButton *button, gpointer data)
{
    menu_popdown_from(GTK_WIDGET(button));
    AppWindow *app = app_of(data);
    if (!app->window)
        return;
    if (gtk_window_is_fullscreen(app->window))
        gtk_window_unfullscreen(app->window);
    else
        gtk_window_fullscreen(app->window);
}

void app_open_containing_folder(GtkButton *button, gpointer)
{
    menu_popdown_from(GTK_WIDGET(button));
    not_built_yet("open containing folder");
}

/* The check row shows the view's new state. */
void menu_on_continuous(GtkButton *button, gpointer data)
{
    menu_popdown_from(GTK_WIDGET(button));
    AppWindow *app = app_of(data);
    DocView *view = app_current_view(app);
    if (!view)
        return;
    docview_set_continuous(view, !view->continuous);
    menu_check_item_set(app->menu_continuous, view->continuous);
}

void menu_on_dual(GtkButton *button, gpointer data)
{
    menu_popdown_from(GTK_WIDGET(button));
    AppWindow *app = app_of(data);
    DocView *view = app_current_view(app);
    if (!view)
        return;
    docview_set_dual(view, !view->dual);
    menu_check_item_set(app->menu_dual, view->dual);
}

void menu_on_rotate_left(GtkButton *button, gpointer data)
{
    menu_popdown_from(GTK_WIDGET(button));
    DocView *view = app_current_view(app_of(data));
    if (view)
        docview_rotate_left(view);
}

void menu_on_rotate_right(GtkButton *button, gpointer data)
{
    menu_popdown_from(GTK_WIDGET(button));
    DocView *view = app_current_view(app_of(data));
    if (view)
        docview_rotate_right(view);
}

/* The METADATA result opens the properties window. */
void menu_on_properties(GtkButton *button, gpointer data)
{
    menu_popdown_from(GTK_WIDGET(button));
    AppWindow *app = app_of(data);
    DocView *view = loaded_view(app);
    if (view)
        app_queue_push(app, worker_request_new(METADATA, view->doc_id));
}

void menu_on_open_source(GtkButton *button, gpointer)
{
    menu_popdown_from(GTK_WIDGET(button));
    not_built_yet("PDF source window");
}

void menu_on_optimize(GtkButton *button, gpointer)
{
    menu_popdown_from(GTK_WIDGET(button));
    not_built_yet("optimize dialog");
}

void menu_on_settings(GtkButton *button, gpointer data)
{
    menu_popdown_from(GTK_WIDGET(button));
    settings_window_open(app_of(data));
}

void menu_on_performance(GtkButton *button, gpointer)
{
    menu_popdown_from(GTK_WIDGET(button));
    not_built_yet("performance window");
}

void shortcuts_window_open(GtkButton *button, gpointer)
{
    menu_popdown_from(GTK_WIDGET(button));
    not_built_yet("keyboard shortcuts window");
}

void about_window_open(GtkButton *button, gpointer)
{
    menu_popdown_from(GTK_WIDGET(button));
    not_built_yet("about window");
}

/* ---- status row ---- */

static DocView *current(gpointer data)
{
    return app_current_view(app_of(data));
}

void statusbar_on_prev_page(GtkButton *, gpointer data)
{
    if (DocView *view = current(data))
        docview_prev_page(view);
}

void statusbar_on_next_page(GtkButton *, gpointer data)
{
    if (DocView *view = current(data))
        docview_next_page(view);
}

void statusbar_on_zoom_out(GtkButton *, gpointer data)
{
    if (DocView *view = current(data))
        docview_zoom_out(view);
}

void statusbar_on_zoom_in(GtkButton *, gpointer data)
{
    if (DocView *view = current(data))
        docview_zoom_in(view);
}

void statusbar_on_fit_width(GtkButton *, gpointer data)
{
    if (DocView *view = current(data))
        docview_fit_width(view);
}

void statusbar_on_fit_page(GtkButton *, gpointer data)
{
    if (DocView *view = current(data))
        docview_fit_page(view);
}

void page_entry_on_pressed(GtkGestureClick *, int, double, double, gpointer data)
{
    AppWindow *app = app_of(data);
    if (app_current_view(app) && app->page_entry && GTK_IS_EDITABLE_LABEL(app->page_entry))
        gtk_editable_label_start_editing(GTK_EDITABLE_LABEL(app->page_entry));
}

void page_entry_on_commit(GObject *label, GParamSpec *, gpointer data)
{
    AppWindow *app = app_of(data);
    if (gtk_editable_label_get_editing(GTK_EDITABLE_LABEL(label)))
        return;
    DocView *view = app_current_view(app);
    if (view && view->loaded) {
        const char *text = gtk_editable_get_text(GTK_EDITABLE(label));
        char *end = NULL;
        long number = strtol(text, &end, 10);
        if (end != text && number >= 1 && number <= view->page_count)
            docview_goto(view, (int32_t)(number - 1), 0);
    }
    app_update_page_labels(app);
}

/* Not built yet: the key dispatcher; every key passes on. */
gboolean mainwin_on_key_pressed(GtkEventControllerKey *, guint, guint, GdkModifierType, gpointer)
{
    return FALSE;
}
