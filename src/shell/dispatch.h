/* The worker-result dispatcher: runs on the main loop for every result, routes
 * it to the print slot, the source window or the document view of its tab,
 * applies it and frees it. It also keeps the loading label and the counter of
 * a multi-file open. */
#pragma once

#include <glib.h>
#include <stdint.h>

#include "worker/requests.h"

struct AppWindow;

/* The worker's result sink: hands the result to the main loop as a one-shot
 * idle callback running worker_dispatch_result for the application record
 * app. Runs on the worker thread. */
void app_post_result(WorkerResult *result, gpointer app);

/* The idle callback: applies one posted result (data, as app_post_result
 * packed it) and frees it; returns G_SOURCE_REMOVE so it runs once. */
gboolean worker_dispatch_result(gpointer data);

/* The same for a given application record: applies the result and frees it. */
void dispatch_result(AppWindow *app, WorkerResult *result);

/* One open of the current batch has finished (or the single open). */
void app_open_progress_step(AppWindow *app, int32_t doc_id);

/* The scale a freshly opened document starts at, from the open-zoom setting
 * (0 fit width, 1 fit page, 2 "100"), the window's initial width, the first
 * page's width (0 without pages) and the largest page side in points. */
float dispatch_opening_zoom(int32_t open_zoom, int32_t default_width, int32_t page_count,
                            double first_page_width, double max_page_side);

/* How much smaller an optimised file is, in whole per cent (0 when it grew or
 * the old size is 0). */
int32_t dispatch_optimize_percent(int64_t old_size, int64_t new_size);

