/* The document view benchmark: on a generated 1,000-page PDF, the time from
 * pushing OPEN to the first page's pixels on screen, and the resident memory
 * with the document open at 100 % after scrolling through it once. Needs a
 * display (scripts/bench_view runs it under a virtual one). Not a test. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>

#include "canvas/docview.h"
#include "canvas/layout.h"
#include "canvas/schedule.h"
#include "canvas/page_canvas.h"
#include "fixtures.h"
#include "fixtures_text.h"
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

struct FirstPaint {
    DocView *view;
    gint64 at_us;
};

void on_after_paint(GdkFrameClock *, gpointer data)
{
    FirstPaint *fp = (FirstPaint *)data;
    if (!fp->at_us && page_current(fp->view, 0))
        fp->at_us = g_get_monotonic_time();
}

std::string write_document()
{
    std::vector<std::vector<FixtureTextLine>> pages;
    for (int i = 0; i < PAGES; i++) {
        std::vector<FixtureTextLine> lines;
        lines.push_back({72, 80, "Chapter " + std::to_string(i + 1)});
        for (int l = 0; l < 40; l++)
            lines.push_back({72, 110.0 + 15 * l,
                             "The five boxing wizards jump quickly over the lazy dog again."});
        pages.push_back(lines);
    }
    return fixture_text_pdf("view-bench.pdf", pages, 11);
}

} // namespace

int main(int argc, char **argv)
{
    /* "--low-memory" runs with the setting that frees pages scrolled past. */
    bool low_memory = argc > 1 && strcmp(argv[1], "--low-memory") == 0;
    g_autofree char *home = g_dir_make_tmp("view-bench-XXXXXX", NULL);
    g_setenv("XDG_CONFIG_HOME", home, TRUE);
    gtk_init();
    std::string path = write_document();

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

    FirstPaint fp = {view, 0};
    GdkFrameClock *clock = gtk_widget_get_frame_clock(window);
    g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint), &fp);

    gint64 t0 = g_get_monotonic_time();
    WorkerRequest *open = worker_request_new(OPEN, view->doc_id);
    open->path = g_strdup(path.c_str());
    app_queue_push(&app, open);
    gint64 opened_us = 0;
    bool shown = run_until(
        [&] {
            if (!opened_us && view->loaded)
                opened_us = g_get_monotonic_time();
            return fp.at_us != 0;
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
    printf("OPEN to first page on screen (ms)       %.1f\n", (fp.at_us - t0) / 1000.0);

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

    gtk_window_destroy(GTK_WINDOW(window));
    app_shutdown(&app);
    return 0;
}
