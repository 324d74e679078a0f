/* The time to print the source of a long PDF: on the fixtures' book of 1,000
 * text pages (or the number of pages given), OPEN and then EXTRACT_SOURCE
 * through a real worker thread and queue; the extraction is timed from its
 * request to its answer, best of three rounds, with the size of the text
 * and the number of objects. Then, when there is a display, the source
 * window on the same document: one character typed at the end of a line of
 * 10,000 characters, timed from its insertion to the window having drawn
 * it and gone idle (median of a series of keystrokes). Run it with
 * scripts/bench_source. */
#include <glib.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "canvas/docview.h"
#include "fixtures.h"
#include "shell/app.h"
#include "shell/source_window.h"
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

constexpr int LONG_LINE = 10000;
constexpr int KEYSTROKES = 15;
/* A keystroke still at work after this long is reported as such. */
constexpr double KEYSTROKE_TIMEOUT_S = 120;

/* Runs the main loop until cond holds or the time runs out. */
bool run_until(const std::function<bool()> &cond, double seconds)
{
    gint64 end = g_get_monotonic_time() + (gint64)(seconds * G_USEC_PER_SEC);
    while (!cond()) {
        if (g_get_monotonic_time() > end)
            return false;
        g_main_context_iteration(nullptr, TRUE);
    }
    return true;
}

/* The source window of the document at path: one character typed at the end
 * of a line of LONG_LINE characters in an object's value, from its insertion
 * to the window's next painted frame with nothing left to do. Prints the
 * median; false when the window could not be set up. */
bool time_keystrokes(const std::string &path)
{
    g_autofree char *home = g_dir_make_tmp("source-bench-XXXXXX", nullptr);
    g_setenv("XDG_CONFIG_HOME", home, TRUE);
    /* A blinking cursor would keep the main loop busy between keystrokes. */
    g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", FALSE, nullptr);
    static AppWindow app;
    app_init(&app);
    DocView *view = app_new_view(&app, path.c_str());
    g_ptr_array_add(app.tabs, view);
    WorkerRequest *open = worker_request_new(OPEN, view->doc_id);
    open->path = g_strdup(path.c_str());
    app_queue_push(&app, open);
    if (!run_until([&] { return view->loaded != 0; }, 60)) {
        fprintf(stderr, "the document did not open\n");
        return false;
    }
    srcview_open(&app, view);
    SourceWindow *sw = srcview_find(&app, view->doc_id);
    if (!sw || !run_until([&] { return sw->segments && gtk_widget_get_mapped(
                                                           GTK_WIDGET(sw->window)); },
                          120) ||
        sw->segments->len == 0) {
        fprintf(stderr, "the source window did not load\n");
        return false;
    }

    /* The long line, one name without a space as a pasted or hostile value
     * may be, goes at the start of the first object's value, the cursor at
     * its end, in sight. */
    GtkTextView *text_view = GTK_TEXT_VIEW(sw->view);
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(text_view);
    const SourceSegment &segment = g_array_index(sw->segments, SourceSegment, 0);
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_mark(buffer, &at, segment.start);
    gtk_text_iter_forward_line(&at);
    std::string line = "/";
    for (int i = 1; i < LONG_LINE; i++)
        line += (char)('a' + i % 26);
    line += "\n";
    gtk_text_view_set_editable(text_view, TRUE);
    gtk_text_buffer_insert(buffer, &at, line.data(), (int)line.size());
    gtk_text_iter_backward_char(&at);
    gtk_text_buffer_place_cursor(buffer, &at);
    gtk_text_view_scroll_to_mark(text_view, gtk_text_buffer_get_insert(buffer), 0, FALSE, 0, 0);

    gint64 painted_us = 0;
    std::function<void()> on_after_paint = [&] { painted_us = g_get_monotonic_time(); };
    GdkFrameClock *clock = gtk_widget_get_frame_clock(GTK_WIDGET(sw->window));
    gulong handler = g_signal_connect(clock, "after-paint", G_CALLBACK(fixture_run_function),
                                      &on_after_paint);
    /* Settled: a frame painted and no event pending. */
    auto settle = [&](double seconds) {
        painted_us = 0;
        return run_until([&] { return painted_us && !g_main_context_pending(nullptr); },
                         seconds);
    };
    settle(KEYSTROKE_TIMEOUT_S);

    std::vector<double> ms;
    bool timed_out = false;
    for (int i = 0; i < KEYSTROKES && !timed_out; i++) {
        gint64 start = g_get_monotonic_time();
        gtk_text_buffer_insert_at_cursor(buffer, "x", 1);
        timed_out = !settle(KEYSTROKE_TIMEOUT_S);
        ms.push_back((double)(painted_us ? painted_us - start : g_get_monotonic_time() - start) /
                     1000.0);
    }
    g_signal_handler_disconnect(clock, handler);
    std::sort(ms.begin(), ms.end());
    if (timed_out)
        printf("a keystroke on a %d-character line of the source window: still at work after "
               "%.0f s\n",
               LONG_LINE, KEYSTROKE_TIMEOUT_S);
    else
        printf("a keystroke on a %d-character line of the source window: %.1f ms (median of "
               "%d, slowest %.1f ms)\n",
               LONG_LINE, ms[ms.size() / 2], (int)ms.size(), ms.back());
    gtk_window_destroy(sw->window);
    app_shutdown(&app);
    return true;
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
    if (gtk_init_check())
        time_keystrokes(path);
    else
        printf("no display: the keystroke in the source window is not timed\n");
    fixture_dir_remove();
    return 0;
}
