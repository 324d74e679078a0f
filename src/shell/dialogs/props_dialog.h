/* The Properties window of a document: its metadata, page and file facts and
 * the 3D models of its pages; and the label/value grid and the scroller the
 * image data and performance windows share with it. */
#pragma once

#include <gtk/gtk.h>
#include <stdint.h>

struct AppWindow;
struct DocView;

/* A new window over the main window with the worker's rows (copied)
 * completed with what view (may be nullptr) tells; nothing without a main
 * window. */
void props_dialog_show(AppWindow *app, DocView *view, char **labels, char **values,
                       int32_t count);

/* Two columns: the dim label and the selectable, wrapping value. */
GtkWidget *props_grid_new(char *const *labels, char *const *values, int32_t count);
/* A scrolled window around content: no horizontal scrolling, the content's
 * natural width and its height at the width it gets, at most three quarters
 * of the first monitor's height. */
GtkWidget *props_scroller_new(GtkWidget *content);
/* A left-aligned wrapping label at most 48 characters wide. */
GtkWidget *props_note_new(const char *text);
/* A modal window titled title for the rows: a vertical box with spacing and
 * margins 16 and a width of 520, returned in *box. */
GtkWindow *props_window_new(AppWindow *app, const char *title, GtkWidget **box);
