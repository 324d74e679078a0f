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

/* Prepares print settings for a document: printing to a file proposes a
 * name no file has yet, "stem (printed).pdf" and then "stem (printed 2).pdf"
 * and so on (the extension the output format's), in the folder of the file
 * printed to last when the settings name one, else in the document's. */
void print_settings_for_document(GtkPrintSettings *settings, const char *document_path);

/* The first of "stem (printed)", "stem (printed 2)", ... that, with the
 * extension, names nothing in folder (not even a dangling link); newly
 * allocated, without the extension. */
char *print_free_output_name(const char *folder, const char *stem, const char *extension);

/* The local file a print with these settings writes, as the file printer
 * finds it: the output address, or for the file printer without one its
 * folder, base name and format; nullptr for a printer or an address that
 * is no local file. */
char *print_output_file(GtkPrintSettings *settings);

/* When output is the file of a document open in a tab or in another
 * instance of the program (the same file by any name: links and hard links
 * alike), says so in the error bar, naming
 * output, and returns TRUE. */
gboolean print_refuse_open_document(AppWindow *app, const char *output);

/* Runs a print operation over the view's pages with the given action and the
 * view's page as the current page. The settings are chosen when given (as a
 * dialog would leave them), else those of the last dialog in this process
 * prepared for the document (print_settings_for_document); with
 * GTK_PRINT_OPERATION_ACTION_EXPORT the pages go to export_path as PDF. A
 * run whose output is an open document's file is refused before anything is
 * written (CANCEL, said in the error bar), and a run ends (cancelled) when the
 * tab is closed meanwhile. Returns the operation's result; error is set for
 * GTK_PRINT_OPERATION_RESULT_ERROR. A run started while another one is under
 * way is refused (ERROR, no error). */
GtkPrintOperationResult print_run(AppWindow *app, DocView *view,
                                  GtkPrintOperationAction action, const char *export_path,
                                  GtkPrintSettings *chosen, GError **error);

/* Renders one page for printing and waits for it; a new image surface, or
 * nullptr after an error (shown in the error bar). Only the view's document id is
 * read, before waiting: the tab may close meanwhile. */
cairo_surface_t *print_render_page(AppWindow *app, DocView *view, int32_t page,
                                   int32_t rotation);

/* The print operation's "draw-page" handler (the user data is the run's
 * closure). */
void print_on_draw_page(GtkPrintOperation *operation, GtkPrintContext *context, int page,
                        gpointer closure);
