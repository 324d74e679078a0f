/* Runs a real worker thread on a real queue and collects what it posts.
 * Requests are queued first and may still be filled in after push(); the
 * worker starts at quit(), serves them in order, and ends on the QUIT pushed
 * behind them. */
#pragma once

#include <glib.h>
#include <string>
#include <vector>

#include "worker/worker.h"

class WorkerHarness {
public:
    WorkerHarness();
    ~WorkerHarness();

    void push(WorkerRequest *request) { g_async_queue_push(queue_, request); }
    WorkerRequest *push(WorkerRequestKind kind, int32_t doc_id);
    WorkerRequest *push_open(int32_t doc_id, const std::string &path);
    /* Starts the worker, pushes QUIT at the back and joins the thread. */
    void quit();
    /* Every result posted so far, in posting order; owned by the harness. */
    const std::vector<WorkerResult *> &results();
    std::vector<WorkerResult *> results_of(WorkerResultKind kind);

private:
    GAsyncQueue *queue_;
    bool done_ = false;
    std::vector<WorkerResult *> results_;
};
