/* The About window. */
#pragma once

#include <gtk/gtk.h>

struct AppWindow;

/* The hamburger menu's "About": a modal window over the main window. */
void about_window_open(GSimpleAction *action, GVariant *target, gpointer app);
/* The same without a menu row; returns the window. */
GtkWindow *about_window_show(AppWindow *app);

/* A caption (dim, left- and top-aligned) in column 0 of row and its value in
 * column 1: wrapping, selectable, 36 characters wide, monospace on request. */
void about_add_row(GtkGrid *grid, int row, const char *caption, const char *value,
                   gboolean monospace);
