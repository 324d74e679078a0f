/* How small OPTIMIZE makes the optimizer's fixtures, and how fast.
 *
 * Each fixture of the optimizer tests is optimised through a real worker
 * (the dialog's defaults, with images at the medium preset), and the same
 * file is given to qpdf (object streams, Flate recompressed at level 9) and
 * to Ghostscript's pdfwrite with the /ebook settings. It prints each output's
 * size as a percentage of the original with its time, and whether our goals
 * hold: never larger than qpdf on the text and font files, the lossless image
 * at 1 % or less and the JPEG at 1.5 % or less, and the compact file left as
 * it was when optimised in place. Run it with scripts/bench_optimize. */
#include <glib.h>
#include <glib/gstdio.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "fixtures_optimize.h"
#include "worker/worker.h"

namespace {

constexpr gint64 TIMEOUT_US = 600 * G_USEC_PER_SEC;

double now_ms(void)
{
    return (double)g_get_monotonic_time() / 1000.0;
}

int64_t size_of(const std::string &path)
{
    GStatBuf st;
    return g_stat(path.c_str(), &st) == 0 ? (int64_t)st.st_size : -1;
}

/* ---- our optimizer, through the worker ---- */

GAsyncQueue *posted;

void collect(WorkerResult *result, gpointer)
{
    g_async_queue_push(posted, result);
}

/* Waits for the next result of a kind, freeing the others. */
WorkerResult *wait_for(WorkerResultKind kind)
{
    for (;;) {
        WorkerResult *r = (WorkerResult *)g_async_queue_timeout_pop(posted, TIMEOUT_US);
        if (!r || r->kind == kind)
            return r;
        worker_result_free(r);
    }
}

struct Run {
    double ms = -1;
    int64_t size = -1;
    bool replaced = false; /* in place: the file was replaced */
    std::string error;
};

/* Opens path as document id and optimises it to output (in place when
 * output is empty); the time is that of the OPTIMIZE request alone. */
Run run_ours(GAsyncQueue *queue, int32_t id, const std::string &path, const std::string &output)
{
    Run run;
    WorkerRequest *open = worker_request_new(OPEN, id);
    open->path = g_strdup(path.c_str());
    g_async_queue_push(queue, open);
    if (WorkerResult *r = wait_for(WORKER_RESULT_OPEN))
        worker_result_free(r);

    WorkerRequest *request = worker_request_new(OPTIMIZE, id);
    request->path = g_strdup(path.c_str());
    OptimizeOptions &o = request->optimize;
    o.garbage = o.compress = o.object_streams = o.clean = o.subset_fonts = 1;
    o.images = 1;
    o.image_preset = 1;
    request->output_path = output.empty() ? nullptr : g_strdup(output.c_str());
    double start = now_ms();
    g_async_queue_push(queue, request);
    WorkerResult *r = wait_for(WORKER_RESULT_OPTIMIZE);
    run.ms = now_ms() - start;
    if (!r) {
        run.error = "no answer";
        return run;
    }
    if (r->error)
        run.error = r->error;
    run.replaced = output.empty() && !r->error && !r->not_smaller;
    run.size = output.empty() ? size_of(path) : size_of(output);
    worker_result_free(r);
    g_async_queue_push(queue, worker_request_new(CLOSE, id));
    return run;
}

/* ---- the other tools ---- */

Run run_tool(const std::vector<std::string> &args, const std::string &output)
{
    Run run;
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    g_unlink(output.c_str());
    int status = 0;
    g_autoptr(GError) error = nullptr;
    double start = now_ms();
    gboolean ran = g_spawn_sync(nullptr, argv.data(), nullptr,
                                (GSpawnFlags)(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                              G_SPAWN_STDERR_TO_DEV_NULL),
                                nullptr, nullptr, nullptr, nullptr, &status, &error);
    run.ms = now_ms() - start;
    if (!ran)
        run.error = error->message;
    run.size = size_of(output);
    return run;
}

std::string percent(const Run &run, int64_t original)
{
    if (run.size < 0 || original <= 0)
        return run.error.empty() ? "-" : "failed";
    char text[64];
    g_snprintf(text, sizeof text, "%.2f %% (%.0f ms)", 100.0 * (double)run.size / (double)original,
               run.ms);
    return text;
}

struct Fixture {
    const char *name;
    std::function<std::string()> make;
    bool in_place; /* optimised over its own file */
    /* whether our run meets its goal, given ours, qpdf's and the original */
    std::function<bool(const Run &, const Run &, int64_t)> goal;
    const char *goal_text;
};

} // namespace

int main(void)
{
    const Fixture fixtures[] = {
        {"text, uncompressed streams", fixture_opt_text_pdf, false,
         [](const Run &ours, const Run &qpdf, int64_t) { return ours.size <= qpdf.size; },
         "not larger than qpdf"},
        {"full TrueType font", fixture_opt_font_pdf, false,
         [](const Run &ours, const Run &qpdf, int64_t) { return ours.size <= qpdf.size; },
         "not larger than qpdf"},
        {"3000 x 3000 lossless image", fixture_opt_lossless_image_pdf, false,
         [](const Run &ours, const Run &, int64_t original) {
             return ours.size >= 0 && ours.size * 100 <= original;
         },
         "1 % or less"},
        {"JPEG of quality 100", fixture_opt_jpeg_pdf, false,
         [](const Run &ours, const Run &, int64_t original) {
             return ours.size >= 0 && ours.size * 1000 <= original * 15;
         },
         "1.5 % or less"},
        {"already compact, in place", fixture_opt_compact_pdf, true,
         [](const Run &ours, const Run &, int64_t) { return !ours.replaced && ours.error.empty(); },
         "never replaced"},
    };

    g_autofree char *work = g_dir_make_tmp("optimize-bench-XXXXXX", nullptr);
    posted = g_async_queue_new();
    GAsyncQueue *queue = g_async_queue_new();
    GThread *worker = worker_start(queue, collect, nullptr);

    printf("%-28s %12s  %-22s %-22s %-22s %s\n", "fixture", "original", "ours (medium)",
           "qpdf", "gs /ebook", "goal");
    int missed = 0;
    int32_t id = 1;
    for (const Fixture &f : fixtures) {
        std::string source = f.make();
        if (source.empty()) {
            printf("%-28s skipped: %s is missing\n", f.name, FIXTURE_OPT_FONT_FILE);
            continue;
        }
        std::string base = std::string(work) + "/" + std::to_string(id);
        std::string original = base + ".pdf";
        fixture_write_file(original, fixture_read_file(source));
        int64_t original_size = size_of(original);

        Run ours = run_ours(queue, id++, original, f.in_place ? "" : base + "-ours.pdf");
        std::string qpdf_out = base + "-qpdf.pdf", gs_out = base + "-gs.pdf";
        Run qpdf = run_tool({"qpdf", "--object-streams=generate", "--recompress-flate",
                             "--compression-level=9", source, qpdf_out},
                            qpdf_out);
        Run gs = run_tool({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                           "-dPDFSETTINGS=/ebook", "-sOutputFile=" + gs_out, source},
                          gs_out);

        bool met = f.goal(ours, qpdf, original_size);
        missed += !met;
        std::string ours_text = percent(ours, original_size);
        if (f.in_place)
            ours_text = std::string(ours.replaced ? "replaced" : "kept") + ", " + ours_text;
        printf("%-28s %12lld  %-22s %-22s %-22s %s: %s\n", f.name, (long long)original_size,
               ours_text.c_str(), percent(qpdf, original_size).c_str(),
               percent(gs, original_size).c_str(), f.goal_text, met ? "met" : "MISSED");
        if (!ours.error.empty())
            printf("    our error: %s\n", ours.error.c_str());
    }

    g_async_queue_push(queue, worker_request_new(QUIT, -1));
    g_thread_join(worker);
    while (WorkerResult *r = (WorkerResult *)g_async_queue_try_pop(posted))
        worker_result_free(r);
    g_async_queue_unref(queue);
    g_async_queue_unref(posted);
    fixture_remove_tree(work);
    fixture_dir_remove();
    return missed ? 1 : 0;
}
