/* The main window. */
#pragma once

struct AppWindow;

/* Builds the main window once; it carries the record as object data "app".
 * Inside: the error bar, the notebook of document tabs and a status row with
 * the loading label, the page entry, the page count and the zoom. */
void app_build_window(AppWindow *app);
