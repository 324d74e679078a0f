/* The document view benchmark: on a generated 1,000-page PDF, the time from
 * pushing OPEN to the first page's pixels on screen, and the resident memory
 * with the document open at 100 % after scrolling through it once, under the
 * budget of bitmaps, and once its bitmaps are released. Needs a
 * display (scripts/bench_view runs it under a virtual one). Not a test. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>

#include <functional>

#include "canvas/docview.h"
#include "canvas/layout.h"
#include "canvas/schedule.h"
#include "canvas/page_canvas.h"
#include "fixtures.h"
#include "shell/app.h"
#include "shell/dispatch.h"
#include "worker/worker.h"

namespace {

constexpr int PAGES = 1000;
AppWindow app;

/* Resident set size and its peak, in MiB, from /proc/self/status. */
void memory_mib(double *rss, double *peak)
{
    *rss = *peak = 0;
    g_autofree char *status = NULL;
    if (!g_file_get_contents("/proc/self/status", &status, NULL, NULL))
        return;
    for (char *line = strtok(status, "\n"); line; line = strtok(NULL, "\n")) {
        long kib = 0;
        if (sscanf(line, "VmRSS: %ld", &kib) == 1)
            *rss = kib / 1024.0;
        else if (sscanf(line, "VmHWM: %ld", &kib) == 1)
            *peak = kib / 1024.0;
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

} // namespace

int main(int argc, char **argv)
{
    /* "--low-memory" runs with the setting that frees pages scrolled past. */
    bool low_memory = argc > 1 && strcmp(argv[1], "--low-memory") == 0;
    g_autofree char *home = g_dir_make_tmp("view-bench-XXXXXX", NULL);
    g_setenv("XDG_CONFIG_HOME", home, TRUE);
    gtk_init();
    std::string path = fixture_book_pdf("view-bench.pdf", PAGES, 40);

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
    memory_mib(&rss, &peak);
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
    memory_mib(&rss, &peak);
    printf("resident memory, bitmaps released (MiB) %.1f\n", rss);

    gtk_window_destroy(GTK_WINDOW(window));
    app_shutdown(&app);
    fixture_remove_tree(home);
    fixture_dir_remove();
    return 0;
}
