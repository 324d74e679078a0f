/* Commands of the menus, the header and status rows and the keyboard. Each
 * handler takes the AppWindow as user data; one that sits in a popover closes
 * it first and then acts on the current tab (nothing without one). */
#pragma once

#include <gtk/gtk.h>
#include <stdint.h>

struct AppWindow;
struct DocView;

#include "shell/save.h"

/* The find bar, opened for the current tab. */
void commands_open_findbar(AppWindow *app);
/* The folder hand-off of Open Containing Folder: the file manager shows the
 * file, or the folder opens with the default handler. */
void commands_show_in_folder(const char *path);

/* Closes the popover that holds widget, if any. */
void menu_popdown_from(GtkWidget *widget);
/* A check row's state: its icon shown or not, its indicator "checked". */
void menu_check_item_set(GtkWidget *row, gboolean state);

/* Header row and error bar. */
void header_on_new_tab(GtkButton *button, gpointer app);
void header_on_save(GtkButton *button, gpointer app);
void errorbar_on_close(GtkButton *button, gpointer app);

/* File menu. */
void filemenu_on_open(GtkButton *button, gpointer app);
void filemenu_on_new_window(GtkButton *button, gpointer app);
void filemenu_on_save_as(GtkButton *button, gpointer app);
void filemenu_on_close_tab(GtkButton *button, gpointer app);
void filemenu_on_quit(GtkButton *button, gpointer app);
/* Popovers with sub-pages: back to "main" on closing and on Escape. */
void menu_stack_on_closed(GtkPopover *popover, gpointer stack);
gboolean menu_stack_on_key(GtkEventControllerKey *controller, guint keyval, guint keycode,
                           GdkModifierType state, gpointer stack);

/* Main menu. */
void app_print(GtkButton *button, gpointer app);
void menu_on_fullscreen(GtkButton *button, gpointer app);
void app_open_containing_folder(GtkButton *button, gpointer app);
void menu_on_continuous(GtkButton *button, gpointer app);
void menu_on_dual(GtkButton *button, gpointer app);
void menu_on_rotate_left(GtkButton *button, gpointer app);
void menu_on_rotate_right(GtkButton *button, gpointer app);
void menu_on_properties(GtkButton *button, gpointer app);
void menu_on_open_source(GtkButton *button, gpointer app);
void menu_on_optimize(GtkButton *button, gpointer app);
void menu_on_settings(GtkButton *button, gpointer app);
void menu_on_performance(GtkButton *button, gpointer app);
void shortcuts_window_open(GtkButton *button, gpointer app);
void about_window_open(GtkButton *button, gpointer app);

/* The main window's key dispatcher (bubble phase). */
gboolean mainwin_on_key_pressed(GtkEventControllerKey *controller, guint keyval, guint keycode,
                                GdkModifierType state, gpointer app);
