/* The document view benchmark: on a generated 1,000-page PDF, the time from
 * launching the program to its first page on screen, with its memory and
 * threads then (under the cairo and the GL renderer, medians of alternated
 * runs), in-process the time from pushing OPEN to the first page's pixels on
 * screen, a zoom step to its first changed and its settled frame, and the
 * resident memory with the document open at 100 % after scrolling through it
 * once, under the budget of bitmaps, and once its bitmaps are released. Needs
 * a display (scripts/bench_view runs it under a virtual one). Not a test. */
#include <gtk/gtk.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "canvas/docview.h"
#include "canvas/layout.h"
#include "canvas/schedule.h"
#include "canvas/page_canvas.h"
#include "canvas/zoom.h"
#include "fixtures.h"
#include "shell/app.h"
#include "shell/dispatch.h"
#include "worker/worker.h"

namespace {

constexpr int PAGES = 1000;
AppWindow app;

/* Resident set size and its peak, in MiB, and the number of threads, from
 * /proc/<pid>/status ("self" for this process). */
void process_figures(const char *pid, double *rss, double *peak, int *threads)
{
    *rss = *peak = 0;
    *threads = 0;
    g_autofree char *path = g_strdup_printf("/proc/%s/status", pid);
    g_autofree char *status = NULL;
    if (!g_file_get_contents(path, &status, NULL, NULL))
        return;
    for (char *line = strtok(status, "\n"); line; line = strtok(NULL, "\n")) {
        long kib = 0;
        if (sscanf(line, "VmRSS: %ld", &kib) == 1)
            *rss = kib / 1024.0;
        else if (sscanf(line, "VmHWM: %ld", &kib) == 1)
            *peak = kib / 1024.0;
        else
            sscanf(line, "Threads: %d", threads);
    }
}

bool page_current(DocView *view, int page)
{
    return view->pages && page < view->page_count && view->pages[page].surface &&
           view->pages[page].surface_gen == view->render_gen;
}

/* Runs the main loop until cond holds or the time runs out. */
template <typename Cond>
bool run_until(Cond cond, double seconds)
{
    gint64 end = g_get_monotonic_time() + (gint64)(seconds * G_USEC_PER_SEC);
    while (!cond()) {
        if (g_get_monotonic_time() > end)
            return false;
        g_main_context_iteration(NULL, TRUE);
    }
    return true;
}

/* What a launch measured: milliseconds from launch to the first page (-1
 * when it never came), and the process's memory and threads then. */
struct Launch {
    double ms = -1, rss = 0;
    int threads = 0;
};

/* Launches a viewer on the document with the given GSK_RENDERER ("" for
 * the default) and waits for a stderr line starting with `stamp` followed by
 * the monotonic clock in microseconds. The viewer is ended afterwards. */
Launch launch_to_stamp(const std::vector<std::string> &command, const char *renderer,
                       const char *stamp)
{
    Launch out;
    g_auto(GStrv) env = g_get_environ();
    env = g_environ_setenv(env, "ZUZODEZUR_FIRST_PAGE_STAMP", "1", TRUE);
    env = *renderer ? g_environ_setenv(env, "GSK_RENDERER", renderer, TRUE)
                    : g_environ_unsetenv(env, "GSK_RENDERER");
    std::vector<char *> argv;
    for (const std::string &arg : command)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    GPid pid = 0;
    int err_fd = -1;
    gint64 t0 = g_get_monotonic_time();
    if (!g_spawn_async_with_pipes(nullptr, argv.data(), env,
                                  (GSpawnFlags)(G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
                                  &pid, nullptr, nullptr, &err_fd, nullptr))
        return out;
    FILE *err = fdopen(err_fd, "r");
    char line[512];
    while (err && fgets(line, sizeof line, err)) {
        long long at = 0;
        if (strncmp(line, stamp, strlen(stamp)) == 0 &&
            sscanf(line + strlen(stamp), " %lld", &at) == 1) {
            out.ms = (at - t0) / 1000.0;
            g_autofree char *id = g_strdup_printf("%d", (int)pid);
            double peak;
            process_figures(id, &out.rss, &peak, &out.threads);
            break;
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    g_spawn_close_pid(pid);
    if (err)
        fclose(err);
    return out;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

/* Launch to first page of the whole program under both renderers, runs
 * alternated so that the machine's load falls on both alike. */
void report_launches(const std::string &path, int runs)
{
    const char *renderers[] = {"cairo", ""};
    std::vector<double> times[2], rss[2], threads[2];
    std::vector<std::string> command = {VIEWER_EXE, "--new-instance", path};
    for (int i = 0; i < runs; i++)
        for (int r = 0; r < 2; r++) {
            Launch l = launch_to_stamp(command, renderers[r], "first-page-on-screen");
            if (l.ms >= 0) {
                times[r].push_back(l.ms);
                rss[r].push_back(l.rss);
                threads[r].push_back(l.threads);
            }
        }
    for (int r = 0; r < 2; r++) {
        const char *name = *renderers[r] ? renderers[r] : "GL";
        printf("launch to first page, %-5s renderer (ms) %.1f (median of %zu)\n", name,
               median(times[r]), times[r].size());
        printf("  then resident memory (MiB), threads    %.1f, %.0f\n", median(rss[r]),
               median(threads[r]));
    }
    g_autofree char *peer = g_find_program_in_path("evince");
    if (!peer)
        printf("the GNOME document viewer (evince) is not installed: no figures beside\n");
    else
        printf("the GNOME document viewer is at %s; it gives no first-page signal to time\n",
               peer);
}

} // namespace

int main(int argc, char **argv)
{
    /* "--low-memory" runs with the setting that frees pages scrolled past. */
    bool low_memory = argc > 1 && strcmp(argv[1], "--low-memory") == 0;
    g_autofree char *home = g_dir_make_tmp("view-bench-XXXXXX", NULL);
    g_setenv("XDG_CONFIG_HOME", home, TRUE);
    gtk_init();
    std::string path = fixture_book_pdf("view-bench.pdf", PAGES, 40);
    const char *runs_env = g_getenv("VIEW_BENCH_RUNS");
    report_launches(path, runs_env ? MAX(1, atoi(runs_env)) : 7);

    app_init(&app);
    app.open_zoom = 2; /* "100" */
    app.low_memory_mode = low_memory;
    app.default_width = 1000;

    GtkWidget *window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 1000, 800);
    GtkWidget *scrolled = gtk_scrolled_window_new();
    DocView *view = app_new_view(&app, path.c_str());
    GtkWidget *canvas = page_canvas_new(view);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), canvas);
    gtk_window_set_child(GTK_WINDOW(window), scrolled);
    g_ptr_array_add(app.tabs, view);
    gtk_window_present(GTK_WINDOW(window));
    run_until([&] { return gtk_widget_get_mapped(window); }, 10);

    gint64 first_paint_us = 0;
    std::function<void()> on_after_paint = [&] {
        if (!first_paint_us && page_current(view, 0))
            first_paint_us = g_get_monotonic_time();
    };
    GdkFrameClock *clock = gtk_widget_get_frame_clock(window);
    g_signal_connect(clock, "after-paint", G_CALLBACK(fixture_run_function), &on_after_paint);

    gint64 t0 = g_get_monotonic_time();
    WorkerRequest *open = worker_request_new(OPEN, view->doc_id);
    open->path = g_strdup(path.c_str());
    app_queue_push(&app, open);
    gint64 opened_us = 0;
    bool shown = run_until(
        [&] {
            if (!opened_us && view->loaded)
                opened_us = g_get_monotonic_time();
            return first_paint_us != 0;
        },
        60);
    if (!shown) {
        fprintf(stderr, "the first page never reached the screen\n");
        return 1;
    }
    printf("pages                                   %d%s\n", view->page_count,
           low_memory ? " (low-memory mode)" : "");
    printf("zoom                                    %d %%\n",
           (int)(view->scale / (4.0 / 3.0) * 100 + 0.5));
    printf("OPEN to pages laid out (ms)             %.1f\n", (opened_us - t0) / 1000.0);
    printf("OPEN to first page on screen (ms)       %.1f\n", (first_paint_us - t0) / 1000.0);

    /* A zoom step: the first frame that changes, and the frame from which
     * every visible page is drawn at the new scale. */
    {
        gint64 z0 = g_get_monotonic_time();
        gint64 changed_us = 0, settled_us = 0;
        GtkAdjustment *vadj = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(canvas));
        std::function<void()> on_zoom_paint = [&] {
            if (!changed_us)
                changed_us = g_get_monotonic_time();
            double top = gtk_adjustment_get_value(vadj);
            int first = docview_page_at_y(view, top);
            int last = docview_page_at_y(view, top + gtk_adjustment_get_page_size(vadj));
            for (int p = first; p <= last; p++)
                if (!page_current(view, p))
                    return;
            settled_us = g_get_monotonic_time();
        };
        gulong handler = g_signal_connect(clock, "after-paint", G_CALLBACK(fixture_run_function),
                                          &on_zoom_paint);
        docview_zoom_in(view);
        run_until([&] { return settled_us != 0; }, 30);
        g_signal_handler_disconnect(clock, handler);
        printf("zoom step to first changed frame (ms)   %.1f\n", (changed_us - z0) / 1000.0);
        printf("zoom step to settled frame (ms)         %.1f\n", (settled_us - z0) / 1000.0);
        docview_zoom_out(view);
        run_until([&] { return page_current(view, docview_current_page(view)); }, 30);
    }

    /* Scroll through once, a view height at a time, waiting at each step
     * until the visible pages are rendered. */
    GtkAdjustment *vadj = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(canvas));
    gint64 s0 = g_get_monotonic_time();
    int steps = 0;
    for (double value = 0;; value += gtk_adjustment_get_page_size(vadj)) {
        double top = MIN(value, gtk_adjustment_get_upper(vadj) - gtk_adjustment_get_page_size(vadj));
        gtk_adjustment_set_value(vadj, top);
        int first = docview_page_at_y(view, top);
        int last = docview_page_at_y(view, top + gtk_adjustment_get_page_size(vadj));
        run_until(
            [&] {
                for (int p = first; p <= last; p++)
                    if (!page_current(view, p))
                        return false;
                return true;
            },
            30);
        steps++;
        if (top >= gtk_adjustment_get_upper(vadj) - gtk_adjustment_get_page_size(vadj) - 1)
            break;
    }
    double rss, peak;
    int threads;
    process_figures("self", &rss, &peak, &threads);
    int with_bitmaps = 0;
    for (int p = 0; p < view->page_count; p++)
        with_bitmaps += view->pages[p].surface != NULL;
    printf("scroll through (ms, %d steps)          %.0f\n", steps,
           (g_get_monotonic_time() - s0) / 1000.0);
    printf("pages holding a bitmap after scrolling  %d\n", with_bitmaps);
    printf("bitmap bytes held (MiB)                 %.1f\n",
           docview_surface_bytes(view) / (1024.0 * 1024.0));
    printf("resident memory (MiB)                   %.1f (peak %.1f)\n", rss, peak);

    /* What a hidden tab gives back: every bitmap released. */
    docview_evict_outside(view, 0, -1);
    process_figures("self", &rss, &peak, &threads);
    printf("resident memory, bitmaps released (MiB) %.1f\n", rss);

    gtk_window_destroy(GTK_WINDOW(window));
    app_shutdown(&app);
    fixture_remove_tree(home);
    fixture_dir_remove();
    return 0;
}
