/* Deciding which files are documents, opening lists of them (app_open_paths
 * is declared with the application record) and the Open dialog. */
#pragma once

#include <gio/gio.h>
#include <stdint.h>

struct AppWindow;

/* 1 when the path ends in one of the supported extensions (any case). */
int32_t path_is_supported(const char *path);

/* Counts count opens about to be pushed: a batch that is still running takes
 * every document opened meanwhile (a password retry too), one by one, so that
 * its total keeps up with the opens its done count takes in; otherwise two or
 * more new documents start a batch of their own. */
void app_batch_admit(AppWindow *app, int32_t count);

/* At start-up, before the window is built: queues the OPEN of the first of
 * files that app_open_paths will open, under the id its tab will get, so that
 * the worker opens it meanwhile (app_request_open then queues nothing). */
void app_open_ahead(AppWindow *app, GFile **files, int n_files);

/* The Open dialog: one document, modal to the main window. */
void app_show_open_dialog(AppWindow *app);

/* The dialog's answer (files: its choice, nullptr when cancelled): the file
 * opens whatever its extension, or its open tab comes to the front (and
 * opens the file again when its open failed). */
void app_open_dialog_done(GListModel *files, gpointer app);

/* Files dropped on the window: a list of GFile, and a single one. Each goes
 * by its local path (one without is skipped) to app_open_paths. */
void app_open_file_list(AppWindow *app, const GSList *files);
void app_open_file(AppWindow *app, GFile *file);
