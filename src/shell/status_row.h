/* The status row below the document: the outline toggle, page navigation with
 * the page entry, zoom and fit buttons, and the loading label. */
#pragma once

#include <gtk/gtk.h>

struct AppWindow;

/* Builds the row; its widgets go into the AppWindow fields and start
 * insensitive. */
GtkWidget *status_row_new(AppWindow *app);
