/* The Performance window: the memory and rendered pages of every tab, built
 * anew every two seconds while the window lives. */
#pragma once

#include <gtk/gtk.h>

struct AppWindow;

constexpr guint PERF_REFRESH_MS = 2000;

/* A new window over the main window; returns it (nullptr without one). */
GtkWindow *perf_window_open(AppWindow *app);
/* Puts a new grid of the tabs into the window; the refresh timeout calls it
 * until the window is destroyed. */
gboolean perf_refresh(gpointer window);
