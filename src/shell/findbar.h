/* The find bar. */
#pragma once

struct AppWindow;

/* Refreshes the find bar's result label from the current tab's search. */
void findbar_update_label_current(AppWindow *app);
