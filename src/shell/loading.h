/* The loading label of the status row: the progress of an open, of a batch
 * of opens and of a search, and the counter of a multi-file open. */
#pragma once

#include <stdint.h>

struct AppWindow;

/* One open of the current batch has finished (or the single open). */
void app_open_progress_step(AppWindow *app, int32_t doc_id);

/* An open's progress: its position in a batch of two or more, else the per
 * cent of the document that loads. */
void loading_show_open_progress(AppWindow *app, int32_t doc_id, int32_t percent);

/* A search's progress: per cent, pages searched and pages in all. */
void loading_show_search(AppWindow *app, int32_t percent, int32_t pages_done,
                         int32_t page_total);

/* Shows text in the label; loading_hide hides it. */
void loading_show(AppWindow *app, const char *text);
void loading_hide(AppWindow *app);

/* The tab of doc_id has closed: the label stops waiting for it unless a batch
 * of two or more opens runs. */
void loading_forget(AppWindow *app, int32_t doc_id);
