/* Menus, toolbar and the exclusive bars of a tab (find bar, protect bar). */
#pragma once

#include "canvas/docview.h"

struct AppWindow;

/* Opens the bar of the given mode in the current tab. */
void app_bar_open(AppWindow *app, BarMode mode);
/* Brings the bars of the current tab up to date, unless the program quits. */
void app_bar_refresh_unless_quitting(AppWindow *app);
