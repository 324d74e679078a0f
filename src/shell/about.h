/* The About window. */
#pragma once

#include <gtk/gtk.h>

struct AppWindow;

/* The window over the main window (the main menu's command); returns it. */
GtkWindow *about_window_show(AppWindow *app);

/* A caption (dim, left- and top-aligned) in column 0 of row and its value in
 * column 1: wrapping, selectable, 36 characters wide, monospace on request. */
void about_add_row(GtkGrid *grid, int row, const char *caption, const char *value,
                   gboolean monospace);
