/* How long signature validation takes on the worker.
 *
 * Times VERIFY_SIGNATURES through a real worker thread and queue for a PDF
 * with one signature and for one with three signatures in successive
 * revisions and a DSS (documents signed at run time with a test PKI and a
 * trust folder of its own), and the time to load the built-in certificate
 * bundles into a store, cold (first parse in the process) and warm. Run it
 * with scripts/bench_signatures. */
#include <glib.h>
#include <openssl/pem.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures.h"
#include "fixtures_sig_pdf.h"
#include "worker/sig_validation/trust_store.h"
#include "worker/worker.h"

namespace {

const int ROUNDS = 20;

double now_ms(void)
{
    return (double)g_get_monotonic_time() / 1000.0;
}

double best(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

GAsyncQueue *posted;

void collect(WorkerResult *result, gpointer)
{
    g_async_queue_push(posted, result);
}

/* Waits for the next result of a kind, freeing the others. */
WorkerResult *wait_for(WorkerResultKind kind)
{
    for (;;) {
        WorkerResult *r = (WorkerResult *)g_async_queue_timeout_pop(posted, 120 * G_USEC_PER_SEC);
        if (!r)
            return NULL;
        if (r->kind == kind)
            return r;
        worker_result_free(r);
    }
}

std::string trust_folder()
{
    std::string dir = fixture_dir() + "/bench-trust";
    g_mkdir_with_parents((dir + "/tsa").c_str(), 0700);
    FILE *f = fopen((dir + "/root.pem").c_str(), "wb");
    if (f) {
        PEM_write_X509(f, test_pki().root.x509());
        fclose(f);
    }
    return dir;
}

/* Opens the document as id and times `rounds` VERIFY_SIGNATURES requests. */
std::vector<double> time_verify(GAsyncQueue *queue, int32_t id, const std::string &path,
                                const std::string &trust, int rounds, int *records)
{
    WorkerRequest *open = worker_request_new(OPEN, id);
    open->path = g_strdup(path.c_str());
    g_async_queue_push(queue, open);
    WorkerResult *opened = wait_for(WORKER_RESULT_OPEN);
    if (opened)
        worker_result_free(opened);
    std::vector<double> times;
    for (int i = 0; i < rounds; i++) {
        WorkerRequest *r = worker_request_new(VERIFY_SIGNATURES, id);
        r->trust_dir = g_strdup(trust.c_str());
        double t0 = now_ms();
        g_async_queue_push(queue, r);
        WorkerResult *res = wait_for(WORKER_RESULT_SIGNATURES);
        times.push_back(now_ms() - t0);
        if (!res)
            break;
        *records = res->signature_count;
        worker_result_free(res);
    }
    return times;
}

} // namespace

int main(void)
{
    /* Built-in bundles: the first load parses them, later ones reuse them. */
    double t0 = now_ms();
    TrustStore *store = trust_store_new();
    int cas = trust_store_add_eu_cas(store);
    int tsas = trust_store_add_eu_tsa(store);
    double cold = now_ms() - t0;
    trust_store_free(store);
    std::vector<double> warm;
    for (int i = 0; i < ROUNDS; i++) {
        double t = now_ms();
        TrustStore *s = trust_store_new();
        trust_store_add_eu_cas(s);
        trust_store_add_eu_tsa(s);
        trust_store_free(s);
        warm.push_back(now_ms() - t);
    }
    printf("built-in bundles: %d CA and %d TSA certificates\n", cas, tsas);
    printf("  load, first in the process: %8.2f ms\n", cold);
    printf("  load, parsed already:       %8.2f ms (best %.2f)\n", median(warm), best(warm));

    std::string trust = trust_folder();
    std::string one = sigpdf_prepare_signed("bench-one.pdf", test_pki().signer).path;
    std::string three = sigpdf_three_signatures_with_dss("bench-three");

    posted = g_async_queue_new();
    GAsyncQueue *queue = g_async_queue_new();
    GThread *thread = worker_start(queue, collect, nullptr);

    int records_one = 0, records_three = 0;
    std::vector<double> first = time_verify(queue, 1, one, trust, 1, &records_one);
    std::vector<double> t_one = time_verify(queue, 2, one, trust, ROUNDS, &records_one);
    std::vector<double> t_three = time_verify(queue, 3, three, trust, ROUNDS, &records_three);

    g_async_queue_push(queue, worker_request_new(QUIT, -1));
    g_thread_join(thread);
    while (WorkerResult *r = (WorkerResult *)g_async_queue_try_pop(posted))
        worker_result_free(r);
    g_async_queue_unref(queue);
    g_async_queue_unref(posted);

    printf("VERIFY_SIGNATURES (median of %d, best in brackets):\n", ROUNDS);
    printf("  first request of the process:     %8.2f ms\n", best(first));
    printf("  one signature (%d record):         %8.2f ms (%.2f)\n", records_one, median(t_one),
           best(t_one));
    printf("  three signatures and a DSS (%d):   %8.2f ms (%.2f)\n", records_three, median(t_three),
           best(t_three));
    fixture_dir_remove();
    return 0;
}
