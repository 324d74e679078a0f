#include "shell/commands.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "canvas/docview.h"
#include "canvas/layout.h"
#include "canvas/zoom.h"
#include "common/text.h"
#include "shell/findbar.h"
#include "shell/about.h"
#include "shell/app.h"
#include "shell/modules.h"
#include "shell/open.h"
#include "shell/platform/gtk_compat.h"
#include "shell/platform/platform.h"
#include "shell/print.h"
#include "shell/save.h"
#include "shell/settings_window.h"
#include "shell/shortcuts.h"
#include "shell/tabs.h"
#include "worker/doc_kind.h"
#include "worker/requests.h"

static AppWindow *app_of(gpointer data)
{
    return (AppWindow *)data;
}

static DocView *loaded_view(AppWindow *app)
{
    DocView *view = app_current_view(app);
    return view && view->loaded ? view : NULL;
}

/* Windows and dialogs that later parts of the program bring (the PDF source
 * window, Optimize, Performance): until they exist their commands only log. */
static void window_not_built(const char *command)
{
    g_debug("user interaction: %s (window not built yet)", command);
}

/* ---- the find bar ---- */

void commands_open_findbar(AppWindow *app)
{
    findbar_open(app);
}

/* ---- the folder hand-off ---- */

/* The folder's URI is the user data; it opens with the default handler
 * (without a parent window) when the file manager does not answer. */
static void folder_on_show_items(GObject *bus, GAsyncResult *result, gpointer data)
{
    char *folder_uri = (char *)data;
    GError *error = NULL;
    GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (reply) {
        g_variant_unref(reply);
    } else {
        g_debug("file manager did not show the file: %s", error->message);
        g_error_free(error);
        compat_launch_uri(NULL, folder_uri);
    }
    g_free(folder_uri);
}

void commands_show_in_folder(const char *path)
{
    if (!path || !*path)
        return;
    g_autoptr(GFile) file = g_file_new_for_path(path);
    g_autoptr(GFile) folder = g_file_get_parent(file);
    if (!folder)
        return;
    g_autofree char *file_uri = g_file_get_uri(file);
    char *folder_uri = g_file_get_uri(folder);
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, NULL);
    if (!bus) {
        compat_launch_uri(NULL, folder_uri);
        g_free(folder_uri);
        return;
    }
    const char *uris[] = {file_uri, NULL};
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems",
                           g_variant_new("(^ass)", uris, ""), NULL, G_DBUS_CALL_FLAGS_NONE, -1,
                           NULL, folder_on_show_items, folder_uri);
    g_object_unref(bus);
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

void header_on_new_tab(GtkButton *, gpointer data)
{
    app_show_open_dialog(app_of(data));
}

void header_on_save(GtkButton *, gpointer data)
{
    AppWindow *app = app_of(data);
    DocView *view = app_current_view(app);
    if (view)
        app_confirm_save(app, view, 1);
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
        app_save_as(app, view);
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

void app_print(GtkButton *button, gpointer data)
{
    menu_popdown_from(GTK_WIDGET(button));
    AppWindow *app = app_of(data);
    DocView *view = loaded_view(app);
    if (view)
        print_document(app, view);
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

void app_open_containing_folder(GtkButton *button, gpointer data)
{
    menu_popdown_from(GTK_WIDGET(button));
    DocView *view = app_current_view(app_of(data));
    if (view && view->path)
        commands_show_in_folder(view->path);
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
    window_not_built("PDF source window");
}

void menu_on_optimize(GtkButton *button, gpointer)
{
    menu_popdown_from(GTK_WIDGET(button));
    window_not_built("optimize dialog");
}

void menu_on_settings(GtkButton *button, gpointer data)
{
    menu_popdown_from(GTK_WIDGET(button));
    settings_window_open(app_of(data));
}

void menu_on_performance(GtkButton *button, gpointer)
{
    menu_popdown_from(GTK_WIDGET(button));
    window_not_built("performance window");
}
