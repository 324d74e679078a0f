/* The Performance window: the memory and rendered pages of every tab,
 * refreshed every two seconds while the window lives. */
#pragma once

#include <gtk/gtk.h>

struct AppWindow;

constexpr guint PERF_REFRESH_MS = 2000;

/* A new window over the main window; returns it (nullptr without one). */
GtkWindow *perf_window_open(AppWindow *app);
/* Brings the rows up to date in place: the labels of each tab's row change,
 * rows come and go only with their tabs and follow the tabs' order. The
 * refresh timeout calls it until the window is destroyed. */
gboolean perf_refresh(gpointer window);
