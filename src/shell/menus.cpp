#include "shell/menus.h"

#include "shell/app.h"

/* The toolbar and its bars are not built yet: the window has no find bar or
 * protect bar to open, so these keep the calls in place and do nothing. */

void app_bar_open(AppWindow *app, BarMode mode)
{
    (void)app;
    g_debug("user interaction: bar %d requested", (int)mode);
}

void app_bar_refresh_unless_quitting(AppWindow *app)
{
    (void)app;
}
