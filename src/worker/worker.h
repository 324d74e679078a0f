/* The "doc-worker" thread: the only thread that drives the document engine
 * and holds open documents. The user interface pushes WorkerRequest records
 * on the request queue; results come back to the GTK main loop. */
#pragma once

#include <glib.h>
#include <stdint.h>

#include "worker/doc_kind.h"
#include "worker/requests.h"

/* Starts the worker on the queue (of WorkerRequest pointers) and returns the
 * joinable thread. */
GThread *worker_start(GAsyncQueue *queue);
/* The same thread, with its handle released at once. */
void worker_start_detached(GAsyncQueue *queue);
/* The thread body: serves the queue until QUIT. */
gpointer worker_thread_main(gpointer queue);

/* Hands a finished result to the main loop (a one-shot idle callback running
 * the result dispatcher). From then on it belongs to the main thread. */
void worker_post_result(WorkerResult *result);

/* Copy of the canonical folder recorded for a document id, or NULL. */
char *worker_doc_folder(int32_t doc_id);

/* Replaces how results are posted, for tests that read the worker's answers
 * without a main loop: the function runs on the worker thread and takes
 * ownership of each result. NULL restores the idle callback. Set it only while
 * no worker runs. */
void worker_set_result_sink(void (*sink)(WorkerResult *result));
