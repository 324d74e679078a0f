/* The worker-result dispatcher: runs on the main loop for every result, routes
 * it by its kind to the print slot, the source window or the document view of
 * its tab, applies it and frees it. */
#pragma once

#include <glib.h>

#include "worker/requests.h"

struct AppWindow;
struct DocView;

/* The worker's result sink: queues the result on the application record
 * app's result queue and has the main loop take it with a one-shot idle
 * callback, worker_dispatch_result. Runs on the worker thread. */
void app_post_result(WorkerResult *result, gpointer app);

/* The idle callback: applies the oldest queued result of the application
 * record data, if any is left, and frees it; returns G_SOURCE_REMOVE so it
 * runs once. */
gboolean worker_dispatch_result(gpointer data);

/* Before the main window first shows: applies the queued results that lay
 * out a document or bring its pages, in order, up to the first of another
 * kind, which waits for its idle callback; and waits up to wait_us for
 * those still to come until the page the view shown shows is drawn, so
 * that the window's first frame holds it rather than the one after. */
void app_take_ready_results(AppWindow *app, DocView *shown, gint64 wait_us);

/* The same for a given application record: applies the result and frees it. */
void dispatch_result(AppWindow *app, WorkerResult *result);

/* What the error bar says about a document that opened: that the engine
 * repaired its file (file_name, as the file system spells it), then that it
 * has no pages (naming it), or which pages (0-based in unreadable, shown from 1, the
 * first ten) could not be read, one line each; nullptr when there is nothing
 * to say. Free with g_free. */
char *dispatch_open_notice(int32_t page_count, const int32_t *unreadable,
                           int32_t unreadable_count, bool repaired, const char *file_name);

/* What the error bar says about side files (left_files, their paths,
 * null-terminated) that interrupted saves left, for the document at
 * document_path: those in its folder by name, others by path, each with the
 * document it was made for; nullptr when there are none. Free with g_free. */
char *dispatch_left_files_notice(const char *document_path, const char *const *left_files);
/* What the error bar says about an update added to the end of the document's
 * file (file_name, as the file system spells it) that did not finish, when
 * former_size (the file's length before it) is above 0; nullptr otherwise.
 * Free with g_free. */
char *dispatch_unfinished_append_notice(const char *file_name, int64_t former_size);
/* What the error bar says about the backup (its path) of a write into the
 * document's file (file_name, as the file system spells it) that did not
 * finish, which Put Back puts back; nullptr when backup is null. Free with
 * g_free. */
char *dispatch_kept_backup_notice(const char *file_name, const char *backup);
/* Removes the side files named (their paths, null-terminated), each checked
 * again to be one of this program's; nullptr when every one went, else the
 * translated sentence naming those that stay and why. Free with g_free. */
char *dispatch_remove_left_files(const char *const *left_files);

/* What the error bar says about a file that did not open, into text of the
 * given capacity: words of its own for a failure (OpenFailure) it knows,
 * naming the file (file_name, as the file system spells it), else the
 * engine's error. */
void dispatch_open_error(char *text, size_t capacity, int32_t failure, const char *error,
                         const char *file_name);
