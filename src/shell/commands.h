/* Commands of the menus, the header and status rows and the keyboard. Each
 * handler takes the AppWindow as user data; one that sits in a popover closes
 * it first and then acts on the current tab (nothing without one). */
#pragma once

#include <gtk/gtk.h>
#include <stdint.h>

struct AppWindow;
struct DocView;

/* ---- Save As ---- */

/* Save As for the current tab's view: a save dialog; the answer copies the
 * file, saves the pending edits into the chosen file, or saves in place when
 * the chosen file is the document's own. */
void app_save_as(AppWindow *app, DocView *view);
/* The same for a loaded view with a path (after a failed save). */
void app_save_as_view(AppWindow *app, DocView *view);

/* The extension of path's base name: from its last "." when that is not the
 * base name's first character and something follows; NULL without one. */
const char *saveas_extension(const char *path);
/* The chosen path with the document's extension appended when it does not
 * already end with it (ignoring ASCII case); g_free. */
char *saveas_keep_extension(const char *document_path, const char *chosen);
/* Whether two paths name one file: the same device and inode, or, when either
 * cannot be examined, the same canonical path. */
gboolean saveas_same_file(const char *a, const char *b);

/* What the answer to the Save As dialog led to. */
enum SaveAsOutcome : int32_t {
    SAVEAS_CANCELLED = 0,
    SAVEAS_ASK_AGAIN = 1, /* the extended name exists: the dialog shows it again */
    SAVEAS_IN_PLACE = 2,  /* the document's own file: saved in place */
    SAVEAS_COPY = 3,      /* no edits: the file is copied */
    SAVEAS_REQUEST = 4,   /* edits: a save request for the chosen file went out */
};
struct SaveAsClosure;
/* Handles a chosen path (NULL: cancelled) and releases the closure unless the
 * dialog is shown again, which keeps it. */
SaveAsOutcome saveas_on_choice(SaveAsClosure *closure, const char *chosen);
/* The closure of a Save As of view (what saveas_on_choice takes over). */
SaveAsClosure *saveas_closure_new(AppWindow *app, DocView *view);

/* ---- the Save command and the Open dialog ---- */

/* Save with or without the "Saved!" feedback. */
void commands_confirm_save(AppWindow *app, DocView *view, int32_t show_saved);
/* The Open dialog: one document, modal to the main window. */
void app_show_open_dialog(AppWindow *app);
/* Opens the dialog's choice (whatever its extension), or brings the tab that
 * already shows it to the front. */
void app_open_dialog_chosen(AppWindow *app, const char *path);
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

/* Status row. */
void statusbar_on_prev_page(GtkButton *button, gpointer app);
void statusbar_on_next_page(GtkButton *button, gpointer app);
void statusbar_on_zoom_out(GtkButton *button, gpointer app);
void statusbar_on_zoom_in(GtkButton *button, gpointer app);
void statusbar_on_fit_width(GtkButton *button, gpointer app);
void statusbar_on_fit_page(GtkButton *button, gpointer app);
void page_entry_on_pressed(GtkGestureClick *gesture, int n_press, double x, double y,
                           gpointer app);
void page_entry_on_commit(GObject *label, GParamSpec *pspec, gpointer app);

/* The main window's key dispatcher (bubble phase). */
gboolean mainwin_on_key_pressed(GtkEventControllerKey *controller, guint keyval, guint keycode,
                                GdkModifierType state, gpointer app);
