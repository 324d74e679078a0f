#include "shell/app.h"

#include <string.h>

#include "canvas/canvas_bg.h"
#include "canvas/annot/clipboard.h"
#include "canvas/docview.h"
#include "common/pixel_buffer.h"
#include "common/text.h"
#include "shell/platform/platform.h"
#include "shell/dispatch.h"
#include "shell/errorbar.h"
#include "shell/menus.h"
#include "shell/open.h"
#include "shell/platform/gl_probe.h"
#include "shell/protect.h"
#include "shell/renderer.h"
#include "shell/settings.h"
#include "shell/window.h"
#include "worker/worker.h"

/* ---- command line ---- */

void app_parse_options(int argc, char **argv, AppOptions *options)
{
    static const char goto_prefix[] = "--goto-dest=";
    const size_t goto_len = sizeof goto_prefix - 1;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (strcmp(arg, "--new-instance") == 0) {
            options->new_instance = 1;
        } else if (strlen(arg) >= goto_len && strncmp(arg, goto_prefix, goto_len) == 0) {
            g_free(options->goto_dest);
            options->goto_dest = g_strdup(arg + goto_len);
        } else if (strcmp(arg, "--detached-tab") == 0) {
            options->detached_tab = 1;
        }
    }
}

bool app_display_gl_unneeded(const char *gsk_renderer, const char *gdk_debug)
{
    return gsk_renderer && g_ascii_strcasecmp(gsk_renderer, "cairo") == 0 &&
           (!gdk_debug || !*gdk_debug);
}

/* ---- the renderer ---- */

/* Whether the renderer is settled: by the user, or by main() before the
 * display opened. Start-up then asks nothing more. */
static bool renderer_settled;

/* Sets GSK_RENDERER for a cairo decision and writes the debug line. */
static void renderer_apply(const RendererFacts &facts, const RendererDecision &decision,
                           gint64 probe_us)
{
    if (decision.choice == RendererChoice::Cairo)
        win_setenv("GSK_RENDERER", "cairo", TRUE);
    const char *chosen = decision.choice == RendererChoice::User      ? facts.gsk_renderer
                         : decision.choice == RendererChoice::Cairo ? "cairo"
                                                                     : "the toolkit's default";
    g_debug("renderer: %s, as %s (GL_RENDERER %s; probe %.1f ms)", chosen, decision.reason,
            facts.gl_renderer ? facts.gl_renderer : "not asked", probe_us / 1000.0);
}

void app_choose_renderer_before_display(void)
{
    gint64 t0 = g_get_monotonic_time();
    RendererFacts facts = {g_getenv("GSK_RENDERER"), nullptr, false};
    if (renderer_display_is_x11(g_getenv("GDK_BACKEND"), g_getenv("WAYLAND_DISPLAY"),
                                g_getenv("DISPLAY")) &&
        renderer_choose(facts).choice != RendererChoice::User)
        facts.x_without_direct_gl = platform_gl_x_without_direct_rendering(nullptr);
    RendererDecision decision = renderer_choose(facts);
    if (decision.choice == RendererChoice::Toolkit)
        return; /* the display's own OpenGL decides, at start-up */
    renderer_settled = true;
    renderer_apply(facts, decision, g_get_monotonic_time() - t0);
}

/* After the toolkit opened the display and before any window: a software
 * rasterizer behind the display's OpenGL gets the cairo renderer. */
static void app_on_startup(GApplication *, gpointer)
{
    if (renderer_settled)
        return;
    renderer_settled = true;
    gint64 t0 = g_get_monotonic_time();
    GdkDisplay *display = gdk_display_get_default();
    g_autofree char *gl_renderer = display ? platform_gl_renderer(display) : nullptr;
    RendererFacts facts = {g_getenv("GSK_RENDERER"), gl_renderer, false};
    renderer_apply(facts, renderer_choose(facts), g_get_monotonic_time() - t0);
}

/* ---- the record ---- */

void app_init(AppWindow *app)
{
    memset(app, 0, sizeof *app);
    app->loading_doc_id = -1;
    app->batch_doc_ids = g_array_new(FALSE, TRUE, sizeof(int32_t));
    settings_defaults(app);
    settings_load(app);
    g_strlcpy(app->language_at_start, app->language, sizeof app->language_at_start);
    app->tabs = g_ptr_array_new();
    app->source_windows = g_ptr_array_new();
    app->outline_count_labels = g_ptr_array_new();
    app->request_queue = g_async_queue_new();
    app->result_queue = g_async_queue_new_full((GDestroyNotify)worker_result_free);
    app_view_host_init(app);
    app->worker_thread = worker_start(app->request_queue, app_post_result, app);
}

const char *app_version_string(void)
{
    static char buf[48];
    g_snprintf(buf, sizeof buf, "v%s %s", APP_VERSION, APP_EDITION);
    return buf;
}

const char *app_build_marker(void)
{
    return "quorvelline-build:" APP_VERSION ":" APP_EDITION ":end";
}

/* ---- the GTK application ---- */

int app_run(int argc, char **argv, AppWindow *app, GCallback on_activate, GCallback on_open,
            GCallback on_shutdown, int32_t separate_instance)
{
    GApplicationFlags flags = G_APPLICATION_HANDLES_OPEN;
    if (separate_instance)
        flags = (GApplicationFlags)(flags | G_APPLICATION_NON_UNIQUE);
    g_autoptr(GtkApplication) application = gtk_application_new(APP_ID, flags);
    if (!application)
        return 1;
    g_signal_connect(application, "startup", G_CALLBACK(app_on_startup), nullptr);
    g_signal_connect(application, "activate", on_activate, app);
    g_signal_connect(application, "open", on_open, app);
    g_signal_connect(application, "shutdown", on_shutdown, app);

    /* main() has read these already; they are registered so that the
     * application accepts them and keeps them out of the file list. */
    g_application_add_main_option(G_APPLICATION(application), "new-instance", 0,
                                  G_OPTION_FLAG_HIDDEN, G_OPTION_ARG_NONE, "", nullptr);
    g_application_add_main_option(G_APPLICATION(application), "detached-tab", 0,
                                  G_OPTION_FLAG_HIDDEN, G_OPTION_ARG_NONE, "", nullptr);
    g_application_add_main_option(G_APPLICATION(application), "goto-dest", 0,
                                  G_OPTION_FLAG_HIDDEN, G_OPTION_ARG_STRING, "", nullptr);

    return g_application_run(G_APPLICATION(application), argc, argv);
}

void app_ensure_window(AppWindow *app)
{
    if (!app->window)
        app_build_window(app);
}

void app_on_activate(GApplication *, gpointer user_data)
{
    AppWindow *app = (AppWindow *)user_data;
    app_ensure_window(app);
    gtk_window_present(app->window);
}

/* At start-up the first document opens while the window is built, and what
 * of it is ready (its pages laid out, its first page asked for) is taken
 * before the window first shows, so that the page is drawn while the window
 * maps and is in its first frame. A page that takes the worker a few
 * milliseconds more is waited for: the first frame of the window takes
 * ten times as long to draw, and the page would come one frame later. */
constexpr gint64 FIRST_PAGE_WAIT_US = 50000;

void app_on_open(GApplication *, GFile **files, int n_files, const char *, gpointer user_data)
{
    AppWindow *app = (AppWindow *)user_data;
    const bool first = !app->window;
    if (first)
        app_open_ahead(app, files, n_files);
    app_ensure_window(app);
    app_open_files(app, files, n_files);
    app_take_ready_results(app, app_current_view(app), first ? FIRST_PAGE_WAIT_US : 0);
    gtk_window_present(app->window);
}

/* Gives up the application's name on the session bus before the program
 * waits for its worker, so that a launch from now on starts an instance of
 * its own with its window instead of handing its files to this one. */
static void release_bus_name(GApplication *application)
{
    GDBusConnection *bus = g_application_get_dbus_connection(application);
    const char *id = g_application_get_application_id(application);
    if (!bus || !id || g_application_get_is_remote(application))
        return;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ReleaseName", g_variant_new("(s)", id), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        1000, nullptr, nullptr);
}

void app_on_shutdown(GApplication *application, gpointer user_data)
{
    release_bus_name(application);
    app_shutdown((AppWindow *)user_data);
}

/* How long the quit waits for the worker beyond the writes it must finish. */
constexpr gint64 quit_patience_us = 1500 * 1000;

void app_shutdown(AppWindow *app)
{
    app->quitting = 1;
    /* At the back, so that everything queued before it is carried out; the
     * engine's passes over pages stop at once (the writes queued still run),
     * so that quitting never waits for a page being drawn. An open, a
     * signature check or an engine call that cannot be stopped is left
     * behind: the process ends without it once the writes are done. */
    worker_abort_all();
    app_queue_push(app, worker_request_new(QUIT, -1));
    if (app->worker_thread) {
        app->worker_left =
            !worker_finish(app->worker_thread, app->request_queue, quit_patience_us);
        app->worker_thread = nullptr;
    }
    /* The worker left running still reads the queue and posts its results. */
    if (app->worker_left)
        return;
    for (guint i = 0; app->tabs && i < app->tabs->len; i++) {
        DocView *view = (DocView *)g_ptr_array_index(app->tabs, i);
        docview_free(view);
        delete view;
    }
    g_clear_pointer(&app->tabs, g_ptr_array_unref);
    g_clear_pointer(&app->source_windows, g_ptr_array_unref);
    g_clear_pointer(&app->outline_count_labels, g_ptr_array_unref);
    g_clear_pointer(&app->request_queue, g_async_queue_unref);
    g_clear_pointer(&app->result_queue, g_async_queue_unref);
    g_clear_pointer(&app->open_ahead_path, g_free);
    g_clear_pointer(&app->batch_doc_ids, g_array_unref);
    g_clear_pointer(&app->goto_dest, g_free);
    g_clear_pointer(&app->open_notice, g_free);
    errorbar_free(app);
    protectbar_free(app);
    g_clear_pointer(&app->bg_picture_bytes, g_bytes_unref);
    app->bg_picture_pixels = nullptr;
    canvasbg_reset_image(&app->view_host);
    g_clear_pointer(&app->canvas_bg_image, g_free);
    g_clear_pointer(&app->print_error, g_free);
    g_clear_pointer(&app->print_pixels, pixel_buffer_free);
    annot_clipboard_clear(&app->clipboard, &app->clipboard_count);
}

void app_relaunch(AppWindow *app)
{
    if (!app->relaunch_argv)
        return;
    char *exe = win_exe_path();
    if (exe) {
        guint n = g_strv_length(app->relaunch_argv);
        g_autofree char **argv = g_new0(char *, n + 2);
        argv[0] = exe;
        for (guint i = 0; i < n; i++)
            argv[i + 1] = app->relaunch_argv[i];
        win_spawn(argv, nullptr);
        free(exe);
    }
    g_clear_pointer(&app->relaunch_argv, g_strfreev);
}

/* ---- the request queue ---- */

void app_queue_push(AppWindow *app, WorkerRequest *request)
{
    g_async_queue_push(app->request_queue, request);
}

void app_queue_push_front(AppWindow *app, WorkerRequest *request)
{
    g_async_queue_push_front(app->request_queue, request);
}

/* Takes every queued request out under the queue's lock, lets drop() decide
 * which to free, and puts the others back in their order. Runs with the lock
 * held, so the worker cannot pop in between. The queue's length is no count
 * of its requests (it subtracts the threads waiting on it, the idle worker):
 * the requests are taken until none is left. */
template <typename Drop>
static int queue_filter(GAsyncQueue *queue, Drop drop)
{
    if (!queue)
        return 0;
    g_async_queue_lock(queue);
    g_autoptr(GPtrArray) kept = g_ptr_array_new();
    int dropped = 0;
    while (auto *request = (WorkerRequest *)g_async_queue_try_pop_unlocked(queue)) {
        if (drop(request)) {
            worker_request_free(request);
            dropped++;
        } else {
            g_ptr_array_add(kept, request);
        }
    }
    for (guint i = 0; i < kept->len; i++)
        g_async_queue_push_unlocked(queue, g_ptr_array_index(kept, i));
    g_async_queue_unlock(queue);
    return dropped;
}

bool app_cancel_queued_render(AppWindow *app, int32_t doc_id, int32_t page, int32_t generation,
                              bool region)
{
    return queue_filter(app->request_queue, [&](const WorkerRequest *r) {
        return r->kind == RENDER && r->doc_id == doc_id && r->page == page &&
               r->generation == generation && (r->region != 0) == region;
    }) > 0;
}

GArray *app_prune_queued_renders(AppWindow *app, int32_t doc_id, int32_t first_page,
                                 int32_t last_page)
{
    GArray *pages = g_array_new(FALSE, FALSE, sizeof(int32_t));
    queue_filter(app->request_queue, [&](const WorkerRequest *r) {
        bool outside = view_host_render_prunable(r, doc_id, first_page, last_page);
        if (outside)
            g_array_append_val(pages, r->page);
        return outside;
    });
    return pages;
}

/* ---- tabs and documents ---- */

DocView *app_current_view(AppWindow *app)
{
    if (!app->notebook || !GTK_IS_NOTEBOOK(app->notebook) || !app->tabs)
        return nullptr;
    int page = gtk_notebook_get_current_page(app->notebook);
    if (page < 0 || (guint)page >= app->tabs->len)
        return nullptr;
    return (DocView *)g_ptr_array_index(app->tabs, page);
}

DocView *app_view_by_id(AppWindow *app, int32_t doc_id)
{
    for (guint i = 0; app->tabs && i < app->tabs->len; i++) {
        DocView *view = (DocView *)g_ptr_array_index(app->tabs, i);
        if (view->doc_id == doc_id)
            return view;
    }
    return nullptr;
}

void app_show_tab(AppWindow *app, DocView *view)
{
    int index = view ? app_view_index(app, view) : -1;
    if (index >= 0 && app->notebook)
        gtk_notebook_set_current_page(app->notebook, index);
}

DocView *app_find_view(AppWindow *app, int32_t doc_id)
{
    return app_view_by_id(app, doc_id);
}

DocView *app_view_by_path(AppWindow *app, const char *path)
{
    if (!path)
        return nullptr;
    g_autofree char *wanted = g_canonicalize_filename(path, nullptr);
    for (guint i = 0; app->tabs && i < app->tabs->len; i++) {
        DocView *view = (DocView *)g_ptr_array_index(app->tabs, i);
        if (!view->path)
            continue;
        g_autofree char *have = g_canonicalize_filename(view->path, nullptr);
        if (strcmp(have, wanted) == 0)
            return view;
    }
    return nullptr;
}

int app_view_index(AppWindow *app, DocView *view)
{
    guint index;
    if (app->tabs && g_ptr_array_find(app->tabs, view, &index))
        return (int)index;
    return -1;
}

GtkWidget *app_window_widget(AppWindow *app)
{
    return GTK_WIDGET(app->window);
}

/* ---- folders ---- */

char *app_config_dir(void)
{
    char *dir = g_build_filename(g_get_user_config_dir(), APP_CONFIG_FOLDER, nullptr);
    g_mkdir_with_parents(dir, 0700);
    return dir;
}

char *app_trusted_roots_dir(void)
{
    g_autofree char *dir = app_config_dir();
    return g_build_filename(dir, "trusted-roots", nullptr);
}

/* ---- Save button feedback ---- */

static gboolean current_view_modified(AppWindow *app)
{
    DocView *view = app_current_view(app);
    return view && (view->annots_modified || view->forms_modified);
}

static gboolean saved_timeout_done(gpointer data)
{
    AppWindow *app = (AppWindow *)data;
    app->saved_timeout = 0;
    if (app->save_button) {
        ui_save_button_show_saved(app->save_button, FALSE);
        gtk_widget_set_visible(app->save_button, current_view_modified(app));
    }
    return G_SOURCE_REMOVE;
}

void app_expect_saved(AppWindow *app, int32_t doc_id)
{
    app->saved_armed = 1;
    app->saved_doc_id = doc_id;
}

void app_on_saved(AppWindow *app, int32_t doc_id, gboolean success)
{
    if (!app->saved_armed || doc_id != app->saved_doc_id)
        return;
    app->saved_armed = 0;
    DocView *current = app_current_view(app);
    if (!success || !app->save_button || !current || current->doc_id != doc_id)
        return;
    if (app->saved_timeout)
        g_source_remove(app->saved_timeout);
    ui_save_button_show_saved(app->save_button, TRUE);
    gtk_widget_set_visible(app->save_button, TRUE);
    app->saved_timeout = g_timeout_add(2000, saved_timeout_done, app);
}

void app_set_save_visible(AppWindow *app, gboolean visible)
{
    if (!app->save_button)
        return;
    if (app->saved_timeout) {
        if (!visible)
            return;
        g_source_remove(app->saved_timeout);
        app->saved_timeout = 0;
        ui_save_button_show_saved(app->save_button, FALSE);
    }
    gtk_widget_set_visible(app->save_button, visible);
}
