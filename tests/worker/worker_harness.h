/* Runs a real worker thread on a real queue and collects what it posts.
 * Requests are queued first and may still be filled in after push(); the
 * worker starts at quit() (or earlier at start()), serves them in order, and
 * ends on the QUIT pushed behind them. */
#pragma once

#include <glib.h>
#include <functional>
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
    /* Starts the worker now; requests pushed from then on must be complete. */
    void start();
    /* Starts the worker unless it runs, pushes QUIT at the back and joins the
     * thread. */
    void quit();
    /* Waits up to timeout_s seconds for a posted result that match accepts and
     * no earlier wait returned; null when none came. */
    WorkerResult *wait_for(const std::function<bool(const WorkerResult *)> &match,
                           double timeout_s);
    /* Every result posted so far, in posting order; owned by the harness. */
    const std::vector<WorkerResult *> &results();
    std::vector<WorkerResult *> results_of(WorkerResultKind kind);

private:
    GAsyncQueue *queue_;
    bool done_ = false;
    GThread *thread_ = nullptr;
    std::vector<WorkerResult *> results_;
    std::vector<WorkerResult *> waited_;
};

/* The side files an open's answer names: the backup of an unfinished write
 * into the file first (Put Back), then those left (Remove). */
std::vector<std::string> worker_named_sides(const WorkerResult *open);
