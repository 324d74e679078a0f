/* Printing: each page is rendered by the worker at 150 pixels per inch (a
 * RENDER of generation -1 at the back of the queue) while the print operation
 * waits in nested main-loop iterations; the dispatcher fills the print slot
 * of the application record. Main thread only. */
#pragma once

#include <cairo.h>
#include <gtk/gtk.h>
#include <stdint.h>

struct AppWindow;
struct DocView;

/* The scale of a print render: 150 pixels per inch. */
constexpr float PRINT_RENDER_ZOOM = 150.0f / 72.0f;

/* Prints a loaded view through the print dialog; a failed run is reported in
 * the error bar. */
void print_document(AppWindow *app, DocView *view);

/* Prepares print settings for a document: printing to a file proposes the
 * document's name (its extension replaced by the output format's) in the
 * folder of the file printed to last, when the settings name one. */
void print_settings_for_document(GtkPrintSettings *settings, const char *document_path);

/* Runs a print operation over the view's pages with the given action, the
 * view's page as the current page and the settings of the last dialog in
 * this process (print_settings_for_document); with
 * GTK_PRINT_OPERATION_ACTION_EXPORT the pages go to export_path as PDF. The
 * run ends (cancelled) when the tab is closed meanwhile. Returns the
 * operation's result; error is set for GTK_PRINT_OPERATION_RESULT_ERROR. A
 * run started while another one is under way is refused (ERROR, no error). */
GtkPrintOperationResult print_run(AppWindow *app, DocView *view,
                                  GtkPrintOperationAction action, const char *export_path,
                                  GError **error);

/* Renders one page for printing and waits for it; a new image surface, or
 * nullptr after an error (shown in the error bar). Only the view's document id is
 * read, before waiting: the tab may close meanwhile. */
cairo_surface_t *print_render_page(AppWindow *app, DocView *view, int32_t page,
                                   int32_t rotation);

/* The print operation's "draw-page" handler (the user data is the run's
 * closure). */
void print_on_draw_page(GtkPrintOperation *operation, GtkPrintContext *context, int page,
                        gpointer closure);
