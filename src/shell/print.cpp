#include "shell/print.h"

#include "canvas/docview.h"
#include "canvas/layout.h"
#include "common/pixel_buffer.h"
#include "common/text.h"
#include "shell/app.h"
#include "shell/errorbar.h"
#include "shell/platform/platform.h"
#include "worker/requests.h"

/* One print run: the document is kept by its id and looked up for every
 * page, so a tab closed during the run is noticed rather than read. */
struct PrintClosure {
    AppWindow *app;
    int32_t doc_id;
};

/* A print render may already be waited for (the nested loop takes input). */
static gboolean print_busy;
/* The settings the print dialog ended with last in this process. */
static GtkPrintSettings *print_last_settings;

static void print_slot_clear(AppWindow *app)
{
    app->print_ready = 0;
    g_clear_pointer(&app->print_error, g_free);
    g_clear_pointer(&app->print_pixels, pixel_buffer_free);
}

static void report_page_error(AppWindow *app, int32_t doc_id, int32_t page, const char *error)
{
    char text[ERROR_TEXT_SIZE];
    text_format_capped(text, sizeof text, _("Could not print page %d: %s"), page + 1, error);
    app_show_doc_error(app, doc_id, text);
}

static const cairo_user_data_key_t print_pixels_key = {};

cairo_surface_t *print_render_page(AppWindow *app, DocView *view, int32_t page,
                                   int32_t rotation)
{
    print_slot_clear(app);
    int32_t doc_id = view->doc_id;
    WorkerRequest *request = worker_request_new(RENDER, doc_id);
    request->page = page;
    request->zoom = PRINT_RENDER_ZOOM;
    request->rotation = rotation;
    request->generation = -1;
    app_queue_push(app, request);
    view = nullptr; /* the tab may be closed while we wait */

    /* Other results, redraws and input are handled meanwhile. */
    while (!app->print_ready && !app->quitting)
        g_main_context_iteration(nullptr, TRUE);
    if (!app->print_ready) {
        print_slot_clear(app);
        return nullptr;
    }

    if (app->print_error) {
        report_page_error(app, doc_id, page, app->print_error);
        print_slot_clear(app);
        return nullptr;
    }
    int32_t width = app->print_width, height = app->print_height;
    int32_t stride = app->print_stride;
    if (!app->print_pixels || width <= 0 || height <= 0 ||
        stride != cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width)) {
        report_page_error(app, doc_id, page, _("unknown error"));
        print_slot_clear(app);
        return nullptr;
    }
    guint8 *pixels = app->print_pixels;
    app->print_pixels = nullptr;
    cairo_surface_t *surface =
        cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, stride);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(surface, &print_pixels_key, pixels, pixel_buffer_free) !=
            CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        pixel_buffer_free(pixels);
        return nullptr;
    }
    return surface;
}

void print_on_draw_page(GtkPrintOperation *operation, GtkPrintContext *context, int page,
                        gpointer data)
{
    PrintClosure *closure = (PrintClosure *)data;
    AppWindow *app = closure->app;
    DocView *view = app_view_by_id(app, closure->doc_id);
    if (!view || !view->pages) {
        /* The tab was closed: the run ends here. */
        gtk_print_operation_cancel(operation);
        return;
    }
    if (page < 0 || page >= view->page_count)
        return;
    const PageSlot *slot = &view->pages[page];
    double width, height;
    page_rot_size(view->rotation, slot->width_pt, slot->height_pt, &width, &height);
    if (width <= 0 || height <= 0)
        return;

    cairo_surface_t *surface = print_render_page(app, view, page, view->rotation);
    if (!app_view_by_id(app, closure->doc_id))
        gtk_print_operation_cancel(operation);
    if (!surface)
        return;
    cairo_t *cr = gtk_print_context_get_cairo_context(context);
    cairo_save(cr);
    cairo_scale(cr, width / cairo_image_surface_get_width(surface),
                height / cairo_image_surface_get_height(surface));
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(surface);
}

void print_settings_for_document(GtkPrintSettings *settings, const char *document_path)
{
    /* The file printed to last gives its folder; the name is the document's. */
    const char *last_uri = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI);
    g_autofree char *last_file = last_uri ? g_filename_from_uri(last_uri, nullptr, nullptr)
                                          : nullptr;
    if (last_file) {
        g_autofree char *folder = g_path_get_dirname(last_file);
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_DIR, folder);
    }
    gtk_print_settings_unset(settings, GTK_PRINT_SETTINGS_OUTPUT_URI);
    g_autofree char *stem = path_stem(document_path);
    if (*stem)
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_BASENAME, stem);
    else
        gtk_print_settings_unset(settings, GTK_PRINT_SETTINGS_OUTPUT_BASENAME);
}

GtkPrintOperationResult print_run(AppWindow *app, DocView *view,
                                  GtkPrintOperationAction action, const char *export_path,
                                  GError **error)
{
    if (print_busy || !view || !view->loaded || view->page_count <= 0)
        return GTK_PRINT_OPERATION_RESULT_ERROR;
    print_busy = TRUE;
    PrintClosure closure = {app, view->doc_id};
    g_autoptr(GtkPrintOperation) operation = gtk_print_operation_new();
    gtk_print_operation_set_n_pages(operation, view->page_count);
    gtk_print_operation_set_job_name(operation, path_base_name(view->path));
    /* Page sizes are in points whatever the printer's resolution. */
    gtk_print_operation_set_unit(operation, GTK_UNIT_POINTS);
    if (export_path)
        gtk_print_operation_set_export_filename(operation, export_path);
    g_autoptr(GtkPrintSettings) settings = print_last_settings
                                               ? gtk_print_settings_copy(print_last_settings)
                                               : gtk_print_settings_new();
    print_settings_for_document(settings, view->path);
    gtk_print_operation_set_print_settings(operation, settings);
    /* The dialog's "Current Page" range prints the page the view shows. */
    gtk_print_operation_set_current_page(operation, docview_current_page(view));
    g_signal_connect(operation, "draw-page", G_CALLBACK(print_on_draw_page), &closure);
    GtkPrintOperationResult result =
        gtk_print_operation_run(operation, action, app->window, error);
    g_signal_handlers_disconnect_by_data(operation, &closure);
    if (result == GTK_PRINT_OPERATION_RESULT_APPLY && !export_path)
        g_set_object(&print_last_settings, gtk_print_operation_get_print_settings(operation));
    print_busy = FALSE;
    return result;
}

void print_document(AppWindow *app, DocView *view)
{
    g_autoptr(GError) error = nullptr;
    /* the tab may be closed while the print runs */
    int32_t doc_id = view->doc_id;
    GtkPrintOperationResult result =
        print_run(app, view, GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG, nullptr, &error);
    if (result != GTK_PRINT_OPERATION_RESULT_ERROR || print_busy)
        return;
    char text[ERROR_TEXT_SIZE];
    text_format_capped(text, sizeof text, _("Could not print: %s"),
                  error ? error->message : _("unknown error"));
    app_show_doc_error(app, doc_id, text);
}
