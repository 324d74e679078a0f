#include "shell/outline.h"

#include "shell/app.h"

/* The window has no outline panel yet: nothing to synchronise. */

void app_sync_outline_toggle(AppWindow *app)
{
    (void)app;
}

void app_refresh_outline_counts(AppWindow *app)
{
    (void)app;
}
