/*
 * Runs a worker thread for a test and gathers its answers on the test's side. The worker's
 * callback puts each result on a shared queue, and results() and wait_for() move them from there
 * into results_, which keeps them until the destructor frees them. The queue pointer is file-wide,
 * so harnesses must live one after another, not side by side.
 */
#include "worker/worker_harness.h"

#include <algorithm>
#include <string>

static GAsyncQueue *posted;

static void collect(WorkerResult *result, gpointer)
{
    g_async_queue_push(posted, result);
}

WorkerHarness::WorkerHarness()
{
    posted = g_async_queue_new();
    queue_ = g_async_queue_new();
}

WorkerHarness::~WorkerHarness()
{
    // Joining first means the thread has ended before the last results are drained and the queue
    // it posts to is released.
    quit();
    results();
    for (WorkerResult *r : results_)
        worker_result_free(r);
    g_async_queue_unref(posted);
    posted = nullptr;
    g_async_queue_unref(queue_);
}

WorkerRequest *WorkerHarness::push(WorkerRequestKind kind, int32_t doc_id)
{
    WorkerRequest *request = worker_request_new(kind, doc_id);
    push(request);
    return request;
}

WorkerRequest *WorkerHarness::push_open(int32_t doc_id, const std::string &path)
{
    WorkerRequest *request = worker_request_new(OPEN, doc_id);
    request->path = g_strdup(path.c_str());
    push(request);
    return request;
}

void WorkerHarness::start()
{
    if (!thread_)
        thread_ = worker_start(queue_, collect, nullptr);
}

void WorkerHarness::quit()
{
    if (done_)
        return;
    // Makes a second call, such as the destructor's after a test's own quit(), return before it
    // pushes another QUIT or joins twice.
    done_ = true;
    push(QUIT, -1);
    start();
    g_thread_join(thread_);
}

WorkerResult *WorkerHarness::wait_for(const std::function<bool(const WorkerResult *)> &match,
                                      double timeout_s)
{
    const gint64 end = g_get_monotonic_time() + (gint64)(timeout_s * G_USEC_PER_SEC);
    // Starts from the oldest result, so an answer that arrived before the call still counts; seen
    // then keeps match from being asked twice about one result.
    for (size_t seen = 0;;) {
        for (; seen < results().size(); seen++) {
            WorkerResult *r = results_[seen];
            if (match(r) && std::find(waited_.begin(), waited_.end(), r) == waited_.end()) {
                waited_.push_back(r);
                return r;
            }
        }
        gint64 left = end - g_get_monotonic_time();
        // Must come before the cast below, which would turn a negative remainder into a huge wait.
        if (left <= 0)
            return nullptr;
        if (auto *r = (WorkerResult *)g_async_queue_timeout_pop(posted, (guint64)left))
            results_.push_back(r);
    }
}

const std::vector<WorkerResult *> &WorkerHarness::results()
{
    while (WorkerResult *r = (WorkerResult *)g_async_queue_try_pop(posted))
        results_.push_back(r);
    return results_;
}

std::vector<WorkerResult *> WorkerHarness::results_of(WorkerResultKind kind)
{
    std::vector<WorkerResult *> out;
    for (WorkerResult *r : results())
        if (r->kind == kind)
            out.push_back(r);
    return out;
}

std::vector<std::string> worker_named_sides(const WorkerResult *open)
{
    std::vector<std::string> named;
    if (open && open->kept_backup)
        named.push_back(open->kept_backup);
    for (char **side = open ? open->left_files : nullptr; side && *side; side++)
        named.push_back(*side);
    return named;
}
