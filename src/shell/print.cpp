#include "shell/print.h"

#include <glib/gstdio.h>
#include <string.h>

#include "canvas/docview.h"
#include "canvas/layout.h"
#include "common/file_identity.h"
#include "common/open_docs.h"
#include "common/pixel_buffer.h"
#include "common/text.h"
#include "shell/app.h"
#include "shell/dialogs/result_dialogs.h"
#include "shell/errorbar.h"
#include "shell/platform/platform.h"
#include "worker/requests.h"

/* One print run: the document is kept by its id and looked up for every
 * page, so a tab closed during the run is noticed rather than read. */
struct PrintClosure {
    AppWindow *app;
    int32_t doc_id;
    bool refused; /* the output was refused, and said so */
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
    app_show_doc_error(app, doc_id, text, ERROR_PRINT);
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

/* The extension the file printer gives the output format of the settings. */
static const char *output_extension(GtkPrintSettings *settings)
{
    const char *format = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT);
    return g_strcmp0(format, "ps") == 0 || g_strcmp0(format, "svg") == 0 ? format : "pdf";
}

/* Whether anything, a dangling symbolic link too, has the name path. */
static bool name_taken(const char *path)
{
    GStatBuf st;
    return g_lstat(path, &st) == 0;
}

char *print_free_output_name(const char *folder, const char *stem, const char *extension)
{
    for (int n = 1;; n++) {
        g_autofree char *name = n == 1 ? g_strdup_printf(_("%s (printed)"), stem)
                                       : g_strdup_printf(_("%s (printed %d)"), stem, n);
        g_autofree char *file = g_strconcat(name, ".", extension, nullptr);
        g_autofree char *path = g_build_filename(folder, file, nullptr);
        if (!name_taken(path))
            return g_steal_pointer(&name);
    }
}

void print_settings_for_document(GtkPrintSettings *settings, const char *document_path)
{
    /* The folder of the file printed to last, else the document's own. */
    const char *last_uri = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI);
    g_autofree char *last_file = last_uri ? g_filename_from_uri(last_uri, nullptr, nullptr)
                                          : nullptr;
    g_autofree char *folder = g_path_get_dirname(last_file ? last_file : document_path);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_DIR, folder);
    gtk_print_settings_unset(settings, GTK_PRINT_SETTINGS_OUTPUT_URI);
    g_autofree char *stem = path_stem(document_path);
    g_autofree char *name =
        print_free_output_name(folder, *stem ? stem : _("document"), output_extension(settings));
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_BASENAME, name);
}

/* Whether the settings print through the file printer, named as the toolkit
 * names it. */
static bool prints_to_file_printer(GtkPrintSettings *settings)
{
    const char *printer = gtk_print_settings_get_printer(settings);
    return printer && (strcmp(printer, "Print to File") == 0 ||
                       strcmp(printer, g_dgettext("gtk40", "Print to File")) == 0);
}

char *print_output_file(GtkPrintSettings *settings)
{
    const char *uri = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI);
    if (uri) {
        g_autoptr(GFile) file = g_file_new_for_uri(uri);
        return g_file_get_path(file);
    }
    if (!prints_to_file_printer(settings))
        return nullptr;
    /* Without an address the file printer joins the folder, the base name
     * and the format's extension, in the documents folder by default. */
    const char *base = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_BASENAME);
    g_autofree char *name =
        g_strconcat(base ? base : g_dgettext("gtk40", "output"), ".", output_extension(settings),
                    nullptr);
    const char *folder = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_DIR);
    if (!folder)
        folder = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    g_autofree char *current = folder ? nullptr : g_get_current_dir();
    return g_build_filename(folder ? folder : current, name, nullptr);
}

gboolean print_refuse_open_document(AppWindow *app, const char *output)
{
    if (!output)
        return FALSE;
    /* This window's tabs, those still opening included, and the documents
     * open in every instance of the program. */
    bool open_here = false;
    for (guint i = 0; i < app->tabs->len && !open_here; i++) {
        const DocView *view = (const DocView *)g_ptr_array_index(app->tabs, i);
        open_here = view->path && file_same(output, view->path);
    }
    if (!open_here && !open_docs_hold(output))
        return FALSE;
    char text[ERROR_TEXT_SIZE];
    text_format_capped(text, sizeof text,
                       _("Not printed: %s is the file of an open document, which printing "
                         "would overwrite. Print to another file."),
                       output);
    app_show_doc_error(app, ERRORBAR_WINDOW, text, ERROR_PRINT);
    return TRUE;
}

/* "begin-print" and "end-print": the output is final once the dialog has
 * closed, and the file printer writes it only after the run's last page,
 * when "end-print" has returned; a run cancelled before then writes
 * nothing. Checked at both ends: a document may be opened meanwhile. */
static void print_on_begin_or_end(GtkPrintOperation *operation, GtkPrintContext *, gpointer data)
{
    PrintClosure *closure = (PrintClosure *)data;
    if (closure->refused)
        return;
    g_autofree char *output = print_output_file(gtk_print_operation_get_print_settings(operation));
    if (print_refuse_open_document(closure->app, output)) {
        closure->refused = true;
        gtk_print_operation_cancel(operation);
    }
}

GtkPrintOperationResult print_run(AppWindow *app, DocView *view,
                                  GtkPrintOperationAction action, const char *export_path,
                                  GtkPrintSettings *chosen, GError **error)
{
    if (print_busy || !view || !view->loaded || view->page_count <= 0)
        return GTK_PRINT_OPERATION_RESULT_ERROR;
    /* A new print takes away what the last one said went wrong. */
    app_hide_doc_error_from(app, view->doc_id, ERROR_PRINT);
    app_hide_doc_error_from(app, ERRORBAR_WINDOW, ERROR_PRINT);
    /* The exported file is opened as the run starts. */
    if (export_path && print_refuse_open_document(app, export_path))
        return GTK_PRINT_OPERATION_RESULT_CANCEL;
    print_busy = TRUE;
    PrintClosure closure = {app, view->doc_id, false};
    g_autoptr(GtkPrintOperation) operation = gtk_print_operation_new();
    gtk_print_operation_set_n_pages(operation, view->page_count);
    gtk_print_operation_set_job_name(operation, path_base_name(view->path));
    /* Page sizes are in points whatever the printer's resolution. */
    gtk_print_operation_set_unit(operation, GTK_UNIT_POINTS);
    if (export_path)
        gtk_print_operation_set_export_filename(operation, export_path);
    g_autoptr(GtkPrintSettings) settings = nullptr;
    if (chosen) {
        settings = gtk_print_settings_copy(chosen);
    } else {
        settings = print_last_settings ? gtk_print_settings_copy(print_last_settings)
                                       : gtk_print_settings_new();
        print_settings_for_document(settings, view->path);
    }
    gtk_print_operation_set_print_settings(operation, settings);
    /* The dialog's "Current Page" range prints the page the view shows. */
    gtk_print_operation_set_current_page(operation, docview_current_page(view));
    g_signal_connect(operation, "draw-page", G_CALLBACK(print_on_draw_page), &closure);
    g_signal_connect(operation, "begin-print", G_CALLBACK(print_on_begin_or_end), &closure);
    g_signal_connect(operation, "end-print", G_CALLBACK(print_on_begin_or_end), &closure);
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
        print_run(app, view, GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG, nullptr, nullptr, &error);
    if (result == GTK_PRINT_OPERATION_RESULT_APPLY) {
        /* A print to a file says where the file is; a printer's queue
         * speaks for itself. */
        g_autofree char *output = print_last_settings ? print_output_file(print_last_settings)
                                                      : nullptr;
        if (output && g_file_test(output, G_FILE_TEST_IS_REGULAR))
            result_dialog_saved(app, _("Printed to a file"), output);
        return;
    }
    if (result != GTK_PRINT_OPERATION_RESULT_ERROR || print_busy)
        return;
    char text[ERROR_TEXT_SIZE];
    text_format_capped(text, sizeof text, _("Could not print: %s"),
                  error ? error->message : _("unknown error"));
    app_show_doc_error(app, doc_id, text, ERROR_PRINT);
}
