/* The main window. */
#pragma once

struct AppWindow;

/* Builds the main window once; it carries the record as object data "app". */
void app_build_window(AppWindow *app);
