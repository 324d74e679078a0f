/* The outline panel. */
#pragma once

struct AppWindow;

/* Sets the outline toggle from the current tab. */
void app_sync_outline_toggle(AppWindow *app);
/* Refreshes the search-hit counts shown beside the outline entries. */
void app_refresh_outline_counts(AppWindow *app);
