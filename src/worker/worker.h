/* The "doc-worker" thread: the only thread that drives the document engine
 * and holds open documents. The user interface pushes WorkerRequest records
 * on the request queue; results come back to the GTK main loop. */
#pragma once

#include <glib.h>
#include <stdint.h>

#include "worker/doc_kind.h"
#include "worker/requests.h"

/* Where the worker hands each finished result, on the worker thread; the sink
 * takes ownership of the result. */
typedef void (*WorkerResultSink)(WorkerResult *result, gpointer data);

/* Starts the worker on the queue (of WorkerRequest pointers), posting its
 * results to sink with data, and returns the joinable thread. One worker runs
 * at a time. */
GThread *worker_start(GAsyncQueue *queue, WorkerResultSink sink, gpointer sink_data);
/* The same thread, with its handle released at once. */
void worker_start_detached(GAsyncQueue *queue, WorkerResultSink sink, gpointer sink_data);
/* The thread body: serves the queue until QUIT. */
gpointer worker_thread_main(gpointer queue);
/* After QUIT was pushed on queue: waits for the worker's thread to end, as
 * long as a write is in progress or waits to be served, and otherwise at
 * most patience_us. True when it ended and was joined; false when it is
 * still busy inside the engine (an open, a signature check, a page that
 * cannot be stopped): its handle is released and it is left running, still
 * using the queue and the sink, for the process to end without it. */
bool worker_finish(GThread *thread, GAsyncQueue *queue, gint64 patience_us);
/* Whether a request kind writes a file. */
bool worker_request_writes(int32_t kind);

/* Hands a finished result to the sink the worker was started with; without
 * one the result is freed. */
void worker_post_result(WorkerResult *result);

/* Stops to engine work, for the user interface; any thread. The work in
 * progress ends within a fraction of a second; a stopped render is answered
 * with a result marked cancelled.
 * - The document is being closed: its passes over pages stop, the one in
 *   progress and those queued before its CLOSE. */
void worker_abort_document(int32_t doc_id);
/* - The view of the document wants the pages first..last drawn at
 *   generation: a render of an older generation, or of this one outside those
 *   pages, stops (print renders aside), in progress or still queued. */
void worker_want_renders(int32_t doc_id, int32_t first, int32_t last, int32_t generation);
/* - The program quits: every pass over a page stops, the one in progress and
 *   all that would start until QUIT; other requests (writes) are still served. */
void worker_abort_all(void);

/* Copy of the canonical folder recorded for a document id, or NULL. */
char *worker_doc_folder(int32_t doc_id);

