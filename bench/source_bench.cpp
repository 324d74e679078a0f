/* The time to print the source of a long PDF: on the fixtures' book of 1,000
 * text pages (or the number of pages given), OPEN and then EXTRACT_SOURCE
 * through a real worker thread and queue; the extraction is timed from its
 * request to its answer, best of three rounds, with the size of the text
 * and the number of objects. Run it with scripts/bench_source. */
#include <glib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "fixtures.h"
#include "worker/worker.h"

namespace {

constexpr int DEFAULT_PAGES = 1000;
constexpr int LINES_PER_PAGE = 40;
constexpr int ROUNDS = 3;
constexpr gint64 TIMEOUT_US = 300 * G_USEC_PER_SEC;

GAsyncQueue *posted;

void collect(WorkerResult *result, gpointer)
{
    g_async_queue_push(posted, result);
}

/* Waits for a result of the kind; frees the others. Null on a timeout. */
WorkerResult *wait_for(WorkerResultKind kind)
{
    gint64 end = g_get_monotonic_time() + TIMEOUT_US;
    while (WorkerResult *r = (WorkerResult *)g_async_queue_timeout_pop(
               posted, std::max<gint64>(1, end - g_get_monotonic_time()))) {
        if (r->kind == kind)
            return r;
        worker_result_free(r);
    }
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    int pages = argc > 1 ? atoi(argv[1]) : DEFAULT_PAGES;
    if (pages < 1)
        pages = DEFAULT_PAGES;
    std::string path = fixture_book_pdf("source-bench.pdf", pages, LINES_PER_PAGE);

    posted = g_async_queue_new();
    GAsyncQueue *queue = g_async_queue_new();
    GThread *worker = worker_start(queue, collect, nullptr);
    WorkerRequest *open = worker_request_new(OPEN, 1);
    open->path = g_strdup(path.c_str());
    g_async_queue_push(queue, open);
    WorkerResult *opened = wait_for(WORKER_RESULT_OPEN);
    if (!opened || opened->error) {
        fprintf(stderr, "could not open %s\n", path.c_str());
        return 1;
    }
    worker_result_free(opened);

    double best_ms = 0;
    int32_t objects = 0;
    size_t text_bytes = 0;
    for (int round = 0; round < ROUNDS; round++) {
        gint64 start = g_get_monotonic_time();
        g_async_queue_push(queue, worker_request_new(EXTRACT_SOURCE, 1));
        WorkerResult *source = wait_for(WORKER_RESULT_SOURCE);
        double ms = (double)(g_get_monotonic_time() - start) / 1000.0;
        if (!source || source->error) {
            fprintf(stderr, "the extraction failed\n");
            return 1;
        }
        objects = source->span_count;
        text_bytes = source->source_text ? strlen(source->source_text) : 0;
        worker_result_free(source);
        best_ms = round == 0 ? ms : std::min(best_ms, ms);
    }

    g_async_queue_push(queue, worker_request_new(QUIT, -1));
    g_thread_join(worker);
    printf("source of a %d-page PDF: %d objects, %.1f MiB of text, extracted in %.0f ms "
           "(best of %d)\n",
           pages, objects, (double)text_bytes / (1024.0 * 1024.0), best_ms, ROUNDS);
    fixture_dir_remove();
    return 0;
}
