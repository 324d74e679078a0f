/* Deciding which files are documents, opening lists of them (app_open_paths
 * is declared with the application record) and the Open dialog. */
#pragma once

#include <stdint.h>

struct AppWindow;

/* 1 when the path ends in one of the supported extensions (any case). */
int32_t path_is_supported(const char *path);

/* The Open dialog: one document, modal to the main window. */
void app_show_open_dialog(AppWindow *app);
